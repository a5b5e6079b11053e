// Benchmark of korva-bridge's web page, printed as figures (nothing passes or fails here):
//  - latency: from a heading change arriving at the bridge to the page's pixels on the X
//    server, measured the way the instrument's latency is: this script sends FlightGear's
//    korva.xml lines to the bridge over loopback UDP, noting on CLOCK_MONOTONIC when the line
//    with each new heading went out, and korva_bench's pixel probe (bench/PixelProbe.h) notes
//    when the pixels of a band across the middle of a real chromium window (not headless,
//    under Xvfb, WebGL through SwiftShader) changed; each change is joined with the first
//    change of pixels after it. Median, 99th percentile and worst; and the bridge's own part,
//    to the WebSocket message's arrival in the page (wall clocks of node and chromium).
//  - CPU: korva-bridge's CPU time (user + system, /proc/PID/stat) per second of wall time with
//    the demo flying: without --web, with --web and no page, and with four pages open (four
//    headless chromium), and the messages a second each page received.
// Usage: node bench/web.mjs (bench/web.sh builds first); BENCH_SECONDS (each CPU count, 10),
// BENCH_LATENCY_SAMPLES (heading changes, 200), BENCH_RAW=1 (every latency).
import { spawn, execFileSync } from 'node:child_process';
import dgram from 'node:dgram';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { ChromiumFlags, Program, launchBrowser, sleep, waitFor } from '../tests/browser/lib.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const build = process.env.KORVA_BUILD_DIR || join(root, 'build');
const BRIDGE = join(build, 'bridge/korva-bridge');
const BENCH = join(build, 'bench/korva_bench');
const pictures = join(build, 'run');
const seconds = Number(process.env.BENCH_SECONDS || 10);
const samples = Number(process.env.BENCH_LATENCY_SAMPLES || 200);
const work = mkdtempSync(join(tmpdir(), 'korva-web-bench-'));
const started = [];
const browsers = [];
const say = (text) => process.stderr.write(`[web bench ${new Date().toISOString().slice(11, 19)}] ${text}\n`);
const nowNs = () => process.hrtime.bigint();  // CLOCK_MONOTONIC, as the probe's

function quantile(sorted, q) {
  if (!sorted.length) return NaN;
  const rank = Math.max(1, Math.ceil(q * sorted.length));
  return sorted[Math.min(sorted.length, rank) - 1];
}

function cpuTicks(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ');
  return Number(fields[11]) + Number(fields[12]);  // utime + stime
}
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

// The bridge's CPU (one core = 100 %) over the measuring time.
async function cpuOf(pid) {
  const t0 = cpuTicks(pid), w0 = Date.now();
  await sleep(seconds * 1000);
  return ((cpuTicks(pid) - t0) / ticksPerSecond / ((Date.now() - w0) / 1000)) * 100;
}

async function startBridge(args) {
  const bridge = new Program(BRIDGE, args);
  started.push(bridge);
  await bridge.line(/reading from/);
  const web = bridge.lines.join('\n').match(/web page on 127\.0\.0\.1 port (\d+)/);
  bridge.webPort = web ? Number(web[1]) : 0;
  return bridge;
}

// Four headless pages counting the messages their WebSocket brings.
async function openPages(url, count) {
  const pages = [];
  for (let i = 0; i < count; ++i) {
    const browser = await launchBrowser(work);
    browsers.push(browser);
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      window.messagesSeen = 0;
      const Original = window.WebSocket;
      window.WebSocket = function (...args) {
        const socket = new Original(...args);
        socket.addEventListener('message', () => ++window.messagesSeen);
        return socket;
      };
    });
    await page.setViewport({ width: 400, height: 400 });
    await page.goto(url, { waitUntil: 'load' });
    await waitFor(async () => (await page.evaluate(() => document.documentElement.dataset.state)) === 'live', 10000);
    pages.push(page);
  }
  return pages;
}

async function measureCpu() {
  const rows = [];
  let bridge = await startBridge(['--from', 'demo', '--serve', '0']);
  rows.push(['demo flying, no --web', await cpuOf(bridge.child.pid), '']);
  await bridge.stop();
  bridge = await startBridge(['--from', 'demo', '--serve', '0', '--web', '0', '--pictures', pictures]);
  rows.push(['demo flying, --web, no page', await cpuOf(bridge.child.pid), '']);
  const pages = await openPages(`http://127.0.0.1:${bridge.webPort}/`, 4);
  await sleep(1000);
  const before = await Promise.all(pages.map((p) => p.evaluate(() => window.messagesSeen)));
  const w0 = Date.now();
  const cpu = await cpuOf(bridge.child.pid);
  const after = await Promise.all(pages.map((p) => p.evaluate(() => window.messagesSeen)));
  const rates = after.map((n, i) => ((n - before[i]) / ((Date.now() - w0) / 1000)).toFixed(1));
  rows.push(['demo flying, --web, four pages open', cpu, `messages/s per page: ${rates.join(', ')}`]);
  await Promise.all(browsers.splice(0).map((b) => b.close()));
  await bridge.stop();
  return rows;
}

// Xvfb as large as the window, so that the probe's band across the middle of the screen is the
// band across the middle of the instrument.
async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '400x400x24', '-nolisten', 'tcp', '-noreset'],
                     { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  started.push({ stop: async () => { xvfb.kill(); } });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => { text += d; if (text.includes('\n')) resolve(text.trim()); });
    setTimeout(() => reject(new Error('Xvfb did not start')), 10000);
  });
  return `:${display}`;
}

async function measureLatency() {
  const display = await startDisplay();
  process.env.DISPLAY = display;
  const bridge = await startBridge(['--from', 'flightgear=0', '--web', '0', '--pictures', pictures]);
  const fgPort = Number(bridge.lines.join('\n').match(/FlightGear on UDP port (\d+)/)[1]);
  const socket = dgram.createSocket('udp4');
  let heading = 10;
  const line = () => Buffer.from(`${heading.toFixed(4)},${(heading - 3).toFixed(4)},45.0000,200.0000,-90.0000,135.0000\n`);
  const steady = setInterval(() => socket.send(line(), fgPort, '127.0.0.1'), 50);  // FlightGear at 20 Hz

  const browser = await launchBrowser(work, ['--app=about:blank', '--window-size=400,400', '--window-position=0,0',
                                             '--ozone-platform=x11'], false);
  browsers.push(browser);
  const page = await waitFor(async () => (await browser.pages())[0], 10000);
  // When each message reached the page, on the wall clock (as this script's below).
  await page.evaluateOnNewDocument(() => {
    window.messageTimes = [];
    const Original = window.WebSocket;
    window.WebSocket = function (...args) {
      const socket = new Original(...args);
      socket.addEventListener('message', () => window.messageTimes.push(performance.timeOrigin + performance.now()));
      return socket;
    };
  });
  await page.goto(`http://127.0.0.1:${bridge.webPort}/`, { waitUntil: 'load' });
  await waitFor(async () => (await page.evaluate(() => document.documentElement.dataset.state)) === 'live', 10000);
  await sleep(1000);
  const root = execFileSync('xwininfo', ['-root'], { encoding: 'utf8', env: process.env }).match(/Window id: (0x[0-9a-f]+)/)[1];
  const probeOut = join(work, 'probe.txt');
  const probe = new Program(BENCH, ['probe', '--window', root, '--out', probeOut, '--poll-us', '250'], { env: process.env });
  started.push(probe);
  await sleep(500);

  const changes = [], sentAt = [];
  for (let i = 0; i < samples; ++i) {
    heading = (heading + 7.3) % 360;
    changes.push(nowNs());
    sentAt.push(performance.timeOrigin + performance.now());
    socket.send(line(), fgPort, '127.0.0.1');
    await sleep(120 + Math.random() * 100);
  }
  await sleep(500);
  clearInterval(steady);
  socket.close();
  await probe.stop('SIGTERM');
  const seen = readFileSync(probeOut, 'utf8').split('\n').filter(Boolean).map(BigInt);
  const latencies = [];
  let unseen = 0;
  changes.forEach((t, i) => {
    const next = changes[i + 1] ?? t + 1000000000n;
    const first = seen.find((s) => s > t && s < next);
    if (first === undefined) ++unseen;
    else latencies.push(Number(first - t) / 1e6);
  });
  const probeFigures = probe.lines.filter((l) => l.includes('='));
  // The bridge's own part: the line sent to the message in the page (the first after it).
  const messageTimes = await page.evaluate(() => window.messageTimes);
  const toPage = sentAt.map((t) => messageTimes.find((m) => m > t) - t).filter((d) => d < 1000);
  await Promise.all(browsers.splice(0).map((b) => b.close()));
  await bridge.stop();
  return { latencies, unseen, probeFigures, toPage };
}

try {
  for (const program of [BRIDGE, BENCH]) execFileSync('test', ['-x', program]);
  say('latency: heading changes to the pixels of a chromium window');
  const { latencies, unseen, probeFigures, toPage } = await measureLatency();
  say(`CPU: ${seconds} s each`);
  const cpu = await measureCpu();

  const sorted = [...latencies].sort((a, b) => a - b);
  console.log('korva-bridge --web, this machine:');
  console.log(`  ${process.env.KORVA_CHROMIUM || '/usr/bin/chromium'} ${execFileSync(process.env.KORVA_CHROMIUM || '/usr/bin/chromium', ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim()}; flags ${ChromiumFlags.join(' ')}`);
  console.log('');
  console.log('Latency, heading change at the bridge (UDP line sent) to the page\'s pixels on the X server');
  console.log(`  changes ${samples}, seen ${latencies.length}, not seen ${unseen}`);
  console.log(`  median ${quantile(sorted, 0.5).toFixed(1)} ms, p99 ${quantile(sorted, 0.99).toFixed(1)} ms, worst ${sorted.at(-1)?.toFixed(1)} ms`);
  const toPageSorted = [...toPage].sort((a, b) => a - b);
  console.log(`  of which to the WebSocket message in the page (wall clocks of node and chromium): median ${quantile(toPageSorted, 0.5).toFixed(2)} ms, p99 ${quantile(toPageSorted, 0.99).toFixed(2)} ms`);
  console.log(`  probe: ${probeFigures.join(' ')}`);
  if (process.env.BENCH_RAW === '1') console.log(`  every latency (ms): ${latencies.map((l) => l.toFixed(1)).join(' ')}`);
  console.log('');
  console.log(`korva-bridge's CPU (one core = 100 %), ${seconds} s each`);
  for (const [what, value, note] of cpu) console.log(`  ${what.padEnd(38)} ${value.toFixed(2).padStart(6)} %  ${note}`);
} finally {
  await Promise.all(browsers.map((b) => b.close().catch(() => {})));
  for (const p of started.reverse()) await p.stop();
  rmSync(work, { recursive: true, force: true });
}
