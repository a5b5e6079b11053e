// What the browser checks and the web benchmark share: Debian's chromium through
// puppeteer-core, the programs they start (korva-bridge, the X-Plane double) with their output
// read line by line, marker pictures written as bitmaps, and blobs found in screenshots.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { PNG } from 'pngjs';
import puppeteer from 'puppeteer-core';

export const Chromium = process.env.KORVA_CHROMIUM || '/usr/bin/chromium';
// Headless, no sandbox (tests run as root), WebGL through SwiftShader, nothing fetched from
// the network, a new empty profile each time (puppeteer makes it).
export const ChromiumFlags = [
  '--no-sandbox', '--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
];

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls check() until it gives something true or the time is up; returns the last result.
export async function waitFor(check, timeoutMs, stepMs = 50) {
  const end = Date.now() + timeoutMs;
  let result;
  for (;;) {
    result = await check();
    if (result || Date.now() >= end) return result;
    await sleep(stepMs);
  }
}

export async function launchBrowser(workDir, extraFlags = [], headless = true) {
  return puppeteer.launch({
    executablePath: Chromium,
    headless,
    userDataDir: mkdtempSync(join(workDir, 'profile-')),
    args: [...ChromiumFlags, ...extraFlags],
    protocolTimeout: 60000,
  });
}

// A program whose standard output is kept as lines; commands go to its standard input.
export class Program {
  constructor(path, args, options = {}) {
    this.lines = [];
    this.child = spawn(path, args, { stdio: ['pipe', 'pipe', 'pipe'], ...options });
    let pending = '';
    const take = (chunk) => {
      pending += chunk.toString();
      let newline;
      while ((newline = pending.indexOf('\n')) >= 0) {
        this.lines.push(pending.slice(0, newline).replace(/\r$/, ''));
        pending = pending.slice(newline + 1);
      }
    };
    this.child.stdout.on('data', take);
    this.child.stderr.on('data', take);
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve(code ?? signal)));
  }

  // The first line matching the pattern (its match), waiting up to timeoutMs.
  async line(pattern, timeoutMs = 10000, from = 0) {
    const found = await waitFor(() => this.lines.slice(from).map((l) => l.match(pattern)).find(Boolean), timeoutMs);
    if (!found) throw new Error(`no line ${pattern} within ${timeoutMs} ms; got:\n${this.lines.join('\n')}`);
    return found;
  }

  // Sends a command and waits for the next line that answers it.
  async command(text, answer = /^ok/) {
    const from = this.lines.length;
    this.child.stdin.write(text + '\n');
    return this.line(answer, 5000, from);
  }

  async stop(signal = 'SIGTERM') {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill(signal);
    return this.exited;
  }
}

// A 24-bit Windows bitmap of size x size pixels; paint(u, v) gives [r, g, b] for the pixel
// centred at u, v (0 to 1, v up, as texture coordinates run).
export function writeBitmap(path, size, paint) {
  const row = Math.ceil((size * 3) / 4) * 4;
  const file = Buffer.alloc(54 + row * size);
  file.write('BM', 0, 'latin1');
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(54, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(size, 18);
  file.writeInt32LE(size, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(24, 28);
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      const [r, g, b] = paint((x + 0.5) / size, (y + 0.5) / size);
      const at = 54 + y * row + x * 3;
      file[at] = b;
      file[at + 1] = g;
      file[at + 2] = r;
    }
  }
  writeFileSync(path, file);
}

// A painter: the background colour with rectangles [u0, v0, u1, v1, colour] over it.
export function painter(background, ...rectangles) {
  return (u, v) => {
    for (const [u0, v0, u1, v1, colour] of rectangles) if (u >= u0 && u < u1 && v >= v0 && v < v1) return colour;
    return background;
  };
}

export function readPng(buffer) {
  return PNG.sync.read(buffer);
}

// The centroid and size of the pixels that match (r, g, b) => boolean.
export function findBlob(image, match) {
  let x = 0, y = 0, count = 0;
  for (let j = 0; j < image.height; ++j) {
    for (let i = 0; i < image.width; ++i) {
      const at = (j * image.width + i) * 4;
      if (match(image.data[at], image.data[at + 1], image.data[at + 2])) {
        x += i + 0.5;
        y += j + 0.5;
        ++count;
      }
    }
  }
  return count ? { x: x / count, y: y / count, count } : { x: NaN, y: NaN, count: 0 };
}

// Direction of a point seen from (cx, cy) on a screen whose y runs down: degrees
// counter-clockwise from the right.
export function bearing(point, cx, cy) {
  return (Math.atan2(cy - point.y, point.x - cx) * 180) / Math.PI;
}

export function angleBetween(a, b) {
  const d = Math.abs(a - b) % 360;
  return d > 180 ? 360 - d : d;
}
