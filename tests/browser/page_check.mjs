// korva-bridge's web page in Debian's chromium (headless, WebGL through SwiftShader), fed by the
// X-Plane double through the real bridge:
//  - the page loads with no console error, fills a landscape screen with the instrument in
//    its largest square, and draws marker pictures where the served values put them: card and
//    needles within 1.5 degrees, as the OpenGL drawing tests measure them;
//  - with the instrument's real pictures it matches the picture generator's software copy of
//    the OpenGL drawing (that screenshot is kept for the README);
//  - a tap on needle 1's selector switches it to ADF, the browser remembers it, F1 switches back;
//  - "no data" while X-Plane is silent and while the bridge is gone; after the bridge restarts
//    the same page follows it again;
//  - four browsers at once (one without WebGL, drawing with Canvas 2D; one portrait on a
//    high-density screen) follow one change.
// With --installed only the last of these runs, against a bridge as installed (the .deb's, or
// korva-bridge.exe from the Windows zip under Wine) that finds the pictures by itself, and
// twice: before and after a change of the values.
// Environment: KORVA_BUILD_DIR (korva-bridge, the X-Plane double, the picture generator),
// KORVA_RUN_DIR (the pictures), KORVA_WEB_BRIDGE (with --installed: the bridge's command, as
// a JSON array of words).
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';

import {
  Program, angleBetween, bearing, findBlob, launchBrowser, painter, readPng, sleep, waitFor, writeBitmap,
} from './lib.mjs';

const build = process.env.KORVA_BUILD_DIR;
if (!build) throw new Error('KORVA_BUILD_DIR is not set');
const runDir = process.env.KORVA_RUN_DIR || join(build, 'run');
const BRIDGE = join(build, 'bridge/korva-bridge');
const XPLANE = join(build, 'tests/xplane-double');
const PICTUREGEN = join(build, 'tools/picturegen/picturegen');
const NAV = 'sim/cockpit2/radios/indicators';
const Tolerance = 1.5;

const work = mkdtempSync(join(tmpdir(), 'korva-web-'));
const started = [];
const browsers = [];
let failures = 0;
const stamp = () => new Date().toISOString().slice(11, 23);
const log = (text) => console.log(`[${stamp()}] ${text}`);
const pass = (text) => log(`ok: ${text}`);
const fail = (text) => { log(`FAIL: ${text}`); ++failures; };
const check = (good, text, why = '') => (good ? pass(text) : fail(why ? `${text}: ${why}` : text));

// --- marker pictures, as the OpenGL drawing tests use them --------------------------------
const Black = [0, 0, 0], White = [255, 255, 255];
const Red = [255, 0, 0], Green = [0, 255, 0], Blue = [0, 0, 255], Yellow = [255, 255, 0], Cyan = [0, 255, 255];
const Bar = [0.46, 0.6, 0.54, 0.84];
const markers = join(work, 'markers');
mkdirSync(markers);
const markerPictures = {
  'VOR_ADF.txr': painter(Black, [0.45, 0.89, 0.55, 0.98, Red]),  // the card's mark at its top
  'VOR_ADF_ind_mask.txr': painter(White),
  'VOR_ADF_ind.txr': painter(Black),
  'VOR2_ago.txr': painter(Black, [...Bar, Green]),
  'VOR2_mask.txr': painter(White),
  'VOR1_mask.txr': painter(White, [...Bar, Black]),
  'VOR1_ago.txr': painter(Black, [...Bar, Blue]),
  'setpos.txr': painter(Black),
  'setsize.txr': painter(Black),
  // Each selector's mark in an upper corner of its inner edge, which shows in both poses.
  'VOR2ADF.txr': painter(Black, [1 / 64, 54 / 64, 7 / 64, 62 / 64, Cyan]),
  'VOR1ADF.txr': painter(Black, [57 / 64, 54 / 64, 63 / 64, 62 / 64, Yellow]),
};
for (const [name, paint] of Object.entries(markerPictures)) writeBitmap(join(markers, name), 128, paint);

const isRed = (r, g, b) => r > 128 && g < 64 && b < 64;
const isBlue = (r, g, b) => b > 128 && r < 64 && g < 64;
const isGreen = (r, g, b) => g > 128 && r < 64 && b < 64;
const isYellow = (r, g, b) => r > 128 && g > 128 && b < 64;

// --- the programs ---------------------------------------------------------------------------
async function startXPlane() {
  const xp = new Program(XPLANE, ['--port', '0']);
  started.push(xp);
  xp.port = Number((await xp.line(/^listening on port (\d+)/))[1]);
  return xp;
}

// The bridge reading the X-Plane double, serving the page on webPort with the pictures of a
// folder (or, without one, those it finds by itself); command: the program and its first words.
async function startBridge(xplanePort, webPort, pictures, command = [BRIDGE]) {
  const args = [...command.slice(1), '--from', `xplane=127.0.0.1:${xplanePort}`, '--web', String(webPort)];
  if (pictures) args.push('--pictures', pictures);
  const bridge = new Program(command[0], args);
  started.push(bridge);
  const said = await bridge.line(/web page on 127\.0\.0\.1 port (\d+): \S+ \(pictures from (.*)\)/, 30000);
  bridge.webPort = Number(said[1]);
  bridge.pictures = said[2];
  return bridge;
}

async function fly(xp, values) {
  for (const [path, value] of Object.entries(values)) await xp.command(`set ${path} ${value}`);
}
const attitude = (card, vor1, vor2, adf1 = 0, adf2 = 0) => ({
  'sim/flightmodel/position/psi': card + 7,      // 7 degrees of west variation
  'sim/flightmodel/position/mag_psi': card,
  [`${NAV}/nav1_relative_bearing_deg`]: vor1,
  [`${NAV}/nav2_relative_bearing_deg`]: vor2,
  [`${NAV}/adf1_relative_bearing_deg`]: adf1,
  [`${NAV}/adf2_relative_bearing_deg`]: adf2,
  // Every radio receives its station (the bridge parks a needle whose radio does not).
  [`${NAV}/nav1_flag_from_to_pilot`]: 1,
  [`${NAV}/nav2_flag_from_to_pilot`]: 1,
  [`${NAV}/adf1_nav_id[0]`]: 75,
  [`${NAV}/adf2_nav_id[0]`]: 78,
});

// --- pages ----------------------------------------------------------------------------------
async function openPage(url, viewport, flags = []) {
  const browser = await launchBrowser(work, flags);
  browsers.push(browser);
  const page = await browser.newPage();
  page.problems = [];
  page.on('console', (m) => { if (m.type() === 'error') page.problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => page.problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => page.problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
  await page.setViewport({ hasTouch: true, ...viewport });
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

const pageState = (page) => page.evaluate(() => document.documentElement.dataset.state);
const liveWithin = (page, ms) => waitFor(async () => (await pageState(page)) === 'live', ms);

// Where the card's mark and the needles point in a screenshot, seen from the middle of the
// instrument's square; the square's size in screen pixels.
async function pointers(page) {
  const image = readPng(await page.screenshot({ type: 'png' }));
  const size = Math.min(image.width, image.height);
  const cx = image.width / 2, cy = image.height / 2;
  const at = (match) => {
    const blob = findBlob(image, match);
    return { ...blob, bearing: bearing(blob, cx, cy) };
  };
  return { image, size, cx, cy, card: at(isRed), needle1: at(isBlue), needle2: at(isGreen), selector1: at(isYellow) };
}

// True when the card and needles show these angles within the tolerance; the reason otherwise.
async function shows(page, card, needle1, needle2) {
  const p = await pointers(page);
  const misses = [];
  const expect = (name, blob, wanted) => {
    if (blob.count < 20) misses.push(`${name} not found`);
    else if (angleBetween(blob.bearing, wanted) > Tolerance) misses.push(`${name} at ${blob.bearing.toFixed(2)}, not ${wanted}`);
  };
  expect('card mark', p.card, 90 + card);
  expect('needle 1', p.needle1, 90 - needle1);
  expect('needle 2', p.needle2, 90 - needle2);
  return misses.length ? misses.join('; ') : true;
}
async function showsWithin(page, ms, card, needle1, needle2) {
  let last;
  const good = await waitFor(async () => (last = await shows(page, card, needle1, needle2)) === true, ms, 100);
  return good ? true : last;
}

// A point of the plane at a depth, in the instrument's square, to CSS pixels of a viewport.
function toScreen(instrument, viewport, x, y, depth) {
  const half = depth * Math.tan((instrument.fieldOfView / 2) * Math.PI / 180);
  const size = Math.min(viewport.width, viewport.height);
  return [viewport.width / 2 + ((x / half) * size) / 2, viewport.height / 2 - ((y / half) * size) / 2];
}

// --- the checks -----------------------------------------------------------------------------
async function main() {
  const xp = await startXPlane();
  await fly(xp, attitude(90, 45, 200, -90, 135));
  let bridge = await startBridge(xp.port, 0, markers);
  const url = `http://127.0.0.1:${bridge.webPort}/`;
  log(`bridge serving ${url} with marker pictures; X-Plane double on port ${xp.port}`);

  // Load, landscape.
  const landscape = { width: 560, height: 400, deviceScaleFactor: 1 };
  const t0 = Date.now();
  const page = await openPage(url, landscape);
  check(await liveWithin(page, 10000), `the page shows live values ${Date.now() - t0} ms after it was asked for`,
        `state ${await pageState(page)}`);
  check(await page.evaluate(() => document.documentElement.dataset.drawing) === 'webgl', 'drawn with WebGL');
  const drawn = await showsWithin(page, 5000, 90, 45, 200);
  check(drawn === true, 'card 90, VOR needles 45 and 200 within 1.5 degrees', drawn);
  const p = await pointers(page);
  let lit = 0;
  for (let y = 0; y < p.image.height; ++y) {
    for (const x of [0, 40, 79, p.image.width - 80, p.image.width - 1]) {
      const at = (y * p.image.width + x) * 4;
      if (p.image.data[at] + p.image.data[at + 1] + p.image.data[at + 2] > 30) ++lit;
    }
  }
  check(lit === 0 && p.card.count > 0, 'landscape: the instrument fills the middle square, black beside it');

  await fly(xp, attitude(213.5, 300, 10, -90, 135));
  const turned = await showsWithin(page, 5000, 213.5, 300, 10);
  check(turned === true, 'follows a turn to 213.5 with VOR needles 300 and 10', turned);
  check(page.problems.length === 0, 'no console error, page error or failed request', page.problems.join(' | '));

  // A tap on needle 1's selector: ADF, remembered across a reload; F1 back to VOR.
  const instrument = await page.evaluate(() => fetch('instrument.json').then((r) => r.json()));
  const s1 = instrument.selectors.needle1;
  const before = (await pointers(page)).selector1;
  const [tapX, tapY] = toScreen(instrument, landscape, s1.vorX, s1.vorY, instrument.selectorDepth);
  await page.touchscreen.tap(tapX, tapY);
  const adf = await showsWithin(page, 3000, 213.5, -90, 10);
  check(adf === true, `a tap on needle 1's selector (${tapX.toFixed(0)}, ${tapY.toFixed(0)}) turns needle 1 to ADF -90`, adf);
  const after = (await pointers(page)).selector1;
  const [adfX] = toScreen(instrument, landscape, s1.adfX + 0.875 * s1.halfWidth, s1.adfY, instrument.selectorDepth);
  check(after.count > 5 && Math.abs(after.x - adfX) < 3 && Math.abs(after.x - before.x) > 10,
        `needle 1's selector moves to its ADF pose (mark at x ${after.x.toFixed(1)}, expected ${adfX.toFixed(1)})`);
  await page.reload({ waitUntil: 'load' });
  await liveWithin(page, 10000);
  const kept = await showsWithin(page, 5000, 213.5, -90, 10);
  check(kept === true, 'after a reload needle 1 is still on ADF', kept);
  await page.keyboard.press('F1');
  const back = await showsWithin(page, 3000, 213.5, 300, 10);
  check(back === true, 'F1 switches needle 1 back to VOR', back);
  check(page.problems.length === 0, 'still no console error', page.problems.join(' | '));

  // No data: X-Plane silent, then back.
  await xp.command('silent');
  const silentAt = Date.now();
  const noValues = await waitFor(async () => (await pageState(page)) === 'nodata', 6000);
  const why = await page.evaluate(() => document.getElementById('nodata-why').textContent);
  check(noValues && /no values/.test(why), `"NO DATA" (${why}) ${Date.now() - silentAt} ms after X-Plane fell silent`);
  const flagShown = await page.evaluate(() => getComputedStyle(document.getElementById('nodata')).display !== 'none');
  check(flagShown, 'the "NO DATA" flag is on screen');
  await xp.command('talk');
  check(await liveWithin(page, 5000), 'live again when X-Plane talks again');

  // The bridge goes away and comes back on the same port: the same page follows again.
  await page.evaluate(() => { window.sameDocument = true; });
  const webPort = bridge.webPort;
  await bridge.stop();
  check(await waitFor(async () => (await pageState(page)) === 'nodata', 6000) &&
        /connecting/.test(await page.evaluate(() => document.getElementById('nodata-why').textContent)),
        '"NO DATA" (connecting) while the bridge is gone');
  await sleep(1500);
  bridge = await startBridge(xp.port, webPort, markers);
  await fly(xp, attitude(12, 100, 250, -90, 135));
  const restartedAt = Date.now();
  const reconnected = await liveWithin(page, 10000);
  check(reconnected && await page.evaluate(() => window.sameDocument === true),
        `the page reconnects by itself ${Date.now() - restartedAt} ms after the bridge restarted`);
  const again = await showsWithin(page, 5000, 12, 100, 250);
  check(again === true, 'and follows the restarted bridge: card 12, needles 100 and 250', again);

  // Four browsers at once.
  const others = await Promise.all([
    openPage(url, { width: 300, height: 480, deviceScaleFactor: 2 }),
    openPage(url, { width: 400, height: 400, deviceScaleFactor: 1 }, ['--disable-3d-apis']),
    openPage(url, { width: 640, height: 360, deviceScaleFactor: 1 }),
  ]);
  const all = [page, ...others];
  const open = await waitFor(() => bridge.lines.some((l) => /web: 4 pages open/.test(l)), 10000);
  check(open, 'the bridge counts four pages');
  await fly(xp, attitude(333, 17, 181, -90, 135));
  const results = await Promise.all(all.map((pg) => showsWithin(pg, 8000, 333, 17, 181)));
  results.forEach((r, i) => check(r === true, `browser ${i + 1} of 4 follows the change to 333, 17, 181`, r));
  check(await others[1].evaluate(() => document.documentElement.dataset.drawing) === 'canvas2d',
        'without WebGL the page draws with Canvas 2D');
  const sharp = await others[0].evaluate(() => {
    const c = document.getElementById('instrument');
    return [c.width, c.height, c.clientWidth, c.clientHeight];
  });
  check(sharp[0] === 2 * sharp[2] && sharp[1] === 2 * sharp[3],
        `at a pixel ratio of 2 the canvas has the screen's pixels (${sharp[0]}x${sharp[1]} for ${sharp[2]}x${sharp[3]})`);
  const problems = others.flatMap((pg) => pg.problems);
  check(problems.length === 0, 'no console error in the other three', problems.join(' | '));
  await Promise.all(browsers.splice(1).map((b) => b.close()));
  await bridge.stop();

  await matchesOpenGl(xp, runDir, [BRIDGE], [[30, 45, 200]]);
}

// The page with the real pictures against the picture generator's copy of the OpenGL drawing,
// at each [card, needle 1, needle 2]; the first screenshot is kept for the README.
async function matchesOpenGl(xp, pictures, command, attitudes) {
  await fly(xp, attitude(...attitudes[0]));
  const bridge = await startBridge(xp.port, 0, pictures, command);
  if (!pictures) pass(`the bridge finds the pictures by itself: ${bridge.pictures}`);
  const real = await openPage(`http://127.0.0.1:${bridge.webPort}/`, { width: 400, height: 400, deviceScaleFactor: 1 });
  check(await liveWithin(real, 15000), 'the page shows live values');
  const shotDir = join(build, 'screenshots');
  mkdirSync(shotDir, { recursive: true });
  for (const [i, angles] of attitudes.entries()) {
    if (i > 0) await fly(xp, attitude(...angles));
    const preview = join(work, 'preview.png');
    execFileSync(PICTUREGEN, ['--preview', preview, '400', '400', ...angles.map(String)],
                 { env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' } });
    const wanted = readPng(readFileSync(preview));
    // The frame may still be on its way: the last screenshot within a few seconds is judged.
    let mean = Infinity, far = Infinity, shot;
    await waitFor(async () => {
      shot = await real.screenshot({ type: 'png' });
      const got = readPng(shot);
      let sum = 0;
      far = 0;
      for (let k = 0; k < got.data.length; ++k) {
        if (k % 4 === 3) continue;
        const d = Math.abs(got.data[k] - wanted.data[k]);
        sum += d;
        if (d > 64) ++far;
      }
      mean = sum / (got.width * got.height * 3);
      return mean < 3 && far < got.width * got.height * 3 * 0.002;
    }, 5000, 200);
    if (i === 0) writeFileSync(join(shotDir, 'web-page.png'), shot);
    check(mean < 3 && far < 400 * 400 * 3 * 0.002,
          `card ${angles[0]}, needles ${angles[1]} and ${angles[2]} with the real pictures match the OpenGL drawing's software copy (mean difference ${mean.toFixed(2)} of 255, ${far} channel values off by more than 64)`);
  }
  check(real.problems.length === 0, 'no console error with the real pictures', real.problems.join(' | '));
  log(`screenshot kept in ${shotDir}/web-page.png`);
  await bridge.stop();
}

async function installed() {
  const command = JSON.parse(process.env.KORVA_WEB_BRIDGE || 'null');
  if (!Array.isArray(command) || !command.length) throw new Error('KORVA_WEB_BRIDGE names no bridge');
  const xp = await startXPlane();
  await matchesOpenGl(xp, '', command, [[30, 45, 200], [123, 300, 10]]);
}

try {
  await (process.argv.includes('--installed') ? installed() : main());
} catch (error) {
  fail(`stopped: ${error.stack || error}`);
} finally {
  await Promise.all(browsers.map((b) => b.close().catch(() => {})));
  await Promise.all(started.map((p) => p.stop()));
  rmSync(work, { recursive: true, force: true });
}
if (failures) {
  log(`${failures} check(s) failed`);
  process.exit(1);
}
log('all checks passed');
