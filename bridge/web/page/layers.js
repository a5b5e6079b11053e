// One frame of the instrument as the OpenGL drawing lays it down (display/Drawing.cpp): the
// card, the face over it through the face mask, needle 2 added, needle 1 over it through its
// mask, and the two source selectors. Each layer is a picture on a flat quad facing the viewer
// at a depth, turned counter-clockwise, put down plain, as a mask (multiplied) or added.
// Every number of the geometry comes from the bridge's instrument.json, which it writes from
// the instrument's own tables (display/InstrumentGeometry.h). The mode pictures of the
// desktop window (moving and sizing it) have no place here.

// A dial layer: full size at the dial's depth.
function dialLayer(instrument, part, turn, pass) {
  const h = instrument.dialHalfSize;
  return { part, x: 0, y: 0, depth: instrument.dialDepth, turn, halfWidth: h, halfHeight: h, pass };
}

// A source selector: turned in its VOR pose, level and further out in its ADF pose.
export function selectorLayer(instrument, needle, vor) {
  const p = instrument.selectors[needle];
  return {
    part: needle + 'Selector',
    x: vor ? p.vorX : p.adfX,
    y: vor ? p.vorY : p.adfY,
    depth: instrument.selectorDepth,
    turn: vor ? p.vorTurn : 0,
    halfWidth: p.halfWidth,
    halfHeight: p.halfHeight,
    pass: 'add',
  };
}

// The layers of one frame, in drawing order, for the angles (conversion.js) and sources.
// After the first mask the OpenGL drawing leaves additive blending on, so needle 2 and the
// selectors, drawn "plain" there, are in fact added.
export function frameLayers(instrument, angles, needle1Vor, needle2Vor) {
  return [
    dialLayer(instrument, 'card', angles.card, 'plain'),
    dialLayer(instrument, 'faceMask', 0, 'mask'),
    dialLayer(instrument, 'face', 0, 'add'),
    dialLayer(instrument, 'needle2', -angles.needle2, 'add'),
    dialLayer(instrument, 'needle1Mask', -angles.needle1, 'mask'),
    dialLayer(instrument, 'needle1', -angles.needle1, 'add'),
    selectorLayer(instrument, 'needle2', needle2Vor),
    selectorLayer(instrument, 'needle1', needle1Vor),
  ];
}

// Half the height of the view at a depth: a point (x, y) at that depth shows at
// (x, y) / halfHeight in the square view's coordinates (-1 to 1 each way, y up).
export function halfHeightAt(instrument, depth) {
  return depth * Math.tan((instrument.fieldOfView / 2) * Math.PI / 180);
}

// The largest square of the screen, centred: the instrument is drawn there, as in a square
// window, and the rest stays black.
export function squareIn(width, height) {
  const size = Math.min(width, height);
  return { x: Math.floor((width - size) / 2), y: Math.floor((height - size) / 2), size };
}

// Which needle's selector a tap at (x, y) of the square view (-1 to 1, y up) falls on, or
// null. A margin of `slack` (in the same units) around each selector forgives a finger.
export function selectorAt(instrument, x, y, needle1Vor, needle2Vor, slack = 0.04) {
  if (Math.abs(x) > 1 || Math.abs(y) > 1) return null;
  for (const [needle, vor] of [['needle1', needle1Vor], ['needle2', needle2Vor]]) {
    const layer = selectorLayer(instrument, needle, vor);
    const half = halfHeightAt(instrument, layer.depth);
    const dx = x * half - layer.x, dy = y * half - layer.y;
    const turn = (layer.turn * Math.PI) / 180;
    const u = Math.cos(turn) * dx + Math.sin(turn) * dy;   // the turn undone
    const v = -Math.sin(turn) * dx + Math.cos(turn) * dy;
    const margin = slack * half;
    if (Math.abs(u) <= layer.halfWidth + margin && Math.abs(v) <= layer.halfHeight + margin) return needle;
  }
  return null;
}
