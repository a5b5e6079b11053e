// The page's main script: loads the instrument's description and pictures from korva-bridge,
// follows the values on the bridge's WebSocket, and draws a frame whenever what it shows
// changed (a value, a needle's source, the screen's size), never more often than the screen
// refreshes. Tapping a source selector (or F1, F2) switches its needle between VOR and ADF;
// the browser remembers the switches. While the bridge has no fresh values, or cannot be
// reached, "NO DATA" covers the instrument, and the page keeps trying to reach the bridge.

import { convertFlightValues, rawFields } from './conversion.js';
import { frameLayers, selectorAt, squareIn } from './layers.js';
import { CanvasDrawing, WebGlDrawing } from './drawing.js';

const SwitchesKey = 'korva-voradf.needles';
// The bridge sends the values at least every second; this long without a message means the
// connection is gone even if the browser has not noticed yet.
const QuietLimitMs = 3000;
const ReconnectMs = 1000;

const canvas = document.getElementById('instrument');
const notice = document.getElementById('nodata');
const noticeWhy = document.getElementById('nodata-why');

const state = {
  raw: rawFields({}),
  live: false,
  connected: false,
  needle1Vor: true,
  needle2Vor: true,
  drawing: null,
  instrument: null,
  framePending: false,
};

function loadSwitches() {
  try {
    const saved = JSON.parse(localStorage.getItem(SwitchesKey) || '{}');
    if (typeof saved.needle1Vor === 'boolean') state.needle1Vor = saved.needle1Vor;
    if (typeof saved.needle2Vor === 'boolean') state.needle2Vor = saved.needle2Vor;
  } catch (e) {
    // No storage (a private window, say): the switches start at VOR each time.
  }
}

function saveSwitches() {
  try {
    localStorage.setItem(SwitchesKey, JSON.stringify({ needle1Vor: state.needle1Vor, needle2Vor: state.needle2Vor }));
  } catch (e) {
    // As above: remembered for this visit only.
  }
}

function showNotice() {
  const shown = !(state.connected && state.live);
  notice.classList.toggle('shown', shown);
  noticeWhy.textContent = !state.connected ? 'connecting to korva-bridge'
                                           : 'korva-bridge has no values from the simulator';
  document.documentElement.dataset.state = shown ? 'nodata' : 'live';
}

// The canvas's pixels match the screen's, however dense: its size in CSS pixels times the
// device's pixel ratio.
function fitCanvas() {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
}

function requestFrame() {
  if (state.framePending || !state.drawing) return;
  state.framePending = true;
  requestAnimationFrame(() => {
    state.framePending = false;
    fitCanvas();
    const angles = convertFlightValues(state.raw, state.needle1Vor, state.needle2Vor);
    const layers = frameLayers(state.instrument, angles, state.needle1Vor, state.needle2Vor);
    state.drawing.draw(layers, canvas.width, canvas.height, squareIn(canvas.width, canvas.height));
  });
}

function switchNeedle(needle) {
  if (needle === 'needle1') state.needle1Vor = !state.needle1Vor;
  else state.needle2Vor = !state.needle2Vor;
  saveSwitches();
  requestFrame();
}

// A tap in CSS pixels to the square view's coordinates (-1 to 1, y up).
function tapToView(event) {
  const bounds = canvas.getBoundingClientRect();
  const square = squareIn(bounds.width, bounds.height);
  const x = event.clientX - bounds.left - square.x, y = event.clientY - bounds.top - square.y;
  return [(2 * x) / square.size - 1, 1 - (2 * y) / square.size];
}

function connect() {
  const address = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/values';
  const socket = new WebSocket(address);
  let quietTimer = 0;
  const quiet = () => {
    clearTimeout(quietTimer);
    quietTimer = setTimeout(() => socket.close(), QuietLimitMs);
  };
  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    clearTimeout(quietTimer);
    state.connected = false;
    showNotice();
    setTimeout(connect, ReconnectMs);
  };
  socket.onopen = () => {
    state.connected = true;
    quiet();
    showNotice();
  };
  socket.onmessage = (message) => {
    quiet();
    let values;
    try {
      values = JSON.parse(message.data);
    } catch (e) {
      return;
    }
    state.raw = rawFields(values);
    state.live = values.live === true;
    showNotice();
    requestFrame();
  };
  socket.onclose = end;
  socket.onerror = end;
  quiet();
}

async function loadPicture(file) {
  const image = new Image();
  image.src = 'pictures/' + encodeURIComponent(file);
  await image.decode();
  return image;
}

async function start() {
  loadSwitches();
  showNotice();
  const reply = await fetch('instrument.json', { cache: 'no-store' });
  state.instrument = await reply.json();
  // Only the pictures a frame shows: the mode pictures belong to the desktop window.
  const straight = { card: 0, needle1: 0, needle2: 0 };
  const shown = new Set(frameLayers(state.instrument, straight, true, true).map((layer) => layer.part));
  const pictures = {};
  await Promise.all(state.instrument.pictures.filter((picture) => shown.has(picture.part)).map(async (picture) => {
    pictures[picture.part] = await loadPicture(picture.file);
  }));
  // ?draw=2d asks for the Canvas 2D drawing even where WebGL is there.
  const want2d = new URLSearchParams(location.search).get('draw') === '2d';
  state.drawing = (!want2d && WebGlDrawing.create(canvas, state.instrument, pictures)) ||
                  CanvasDrawing.create(canvas, state.instrument, pictures);
  document.documentElement.dataset.drawing = state.drawing.kind;

  canvas.addEventListener('webglcontextlost', (event) => event.preventDefault());
  canvas.addEventListener('webglcontextrestored', () => location.reload());
  window.addEventListener('resize', requestFrame);
  // A change of pixel ratio (zoom, a move to another screen) changes no size by itself.
  const watchRatio = () => {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
      requestFrame();
      watchRatio();
    }, { once: true });
  };
  watchRatio();
  canvas.addEventListener('pointerdown', (event) => {
    if (!event.isPrimary) return;
    const [x, y] = tapToView(event);
    const needle = selectorAt(state.instrument, x, y, state.needle1Vor, state.needle2Vor);
    if (needle) {
      event.preventDefault();
      switchNeedle(needle);
    }
  });
  window.addEventListener('keydown', (event) => {
    if (event.key === 'F1' || event.key === 'F2') {
      event.preventDefault();
      if (!event.repeat) switchNeedle(event.key === 'F1' ? 'needle1' : 'needle2');
    }
  });
  // Where the browser lets a page keep the screen on (a secure page: localhost), it does.
  const keepAwake = () => {
    if (navigator.wakeLock && document.visibilityState === 'visible') navigator.wakeLock.request('screen').catch(() => {});
  };
  document.addEventListener('visibilitychange', keepAwake);
  keepAwake();

  connect();
  requestFrame();
}

start().catch((error) => {
  noticeWhy.textContent = 'the instrument could not be loaded: ' + error.message + ' (reload the page)';
  notice.classList.add('shown');
  document.documentElement.dataset.state = 'failed';
  console.error(error);
});
