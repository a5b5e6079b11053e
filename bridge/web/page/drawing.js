// The two ways the page draws a frame's layers (layers.js): WebGL, with the instrument's own
// perspective, texture filtering and blending (mask: destination times picture; add: clamped
// sum), and Canvas 2D where WebGL is missing. Every quad faces the viewer, so in the 2D
// drawing the perspective is a scale per depth and the same picture results, the masks done
// with "multiply" and the additions with "lighter".

const VertexShader = `
attribute vec2 corner;
uniform mat4 projection;
uniform vec4 place;   // x, y, depth, turn (radians)
uniform vec2 halfSize;
varying vec2 uv;
void main() {
  vec2 p = corner * halfSize;
  float c = cos(place.w), s = sin(place.w);
  vec2 turned = vec2(c * p.x - s * p.y, s * p.x + c * p.y);
  gl_Position = projection * vec4(turned + place.xy, -place.z, 1.0);
  uv = corner * 0.5 + 0.5;
}`;

const FragmentShader = `
precision mediump float;
uniform sampler2D picture;
varying vec2 uv;
void main() { gl_FragColor = vec4(texture2D(picture, uv).rgb, 1.0); }`;

// gluPerspective's matrix (column-major).
function perspective(fieldOfView, aspect, near, far) {
  const f = 1 / Math.tan((fieldOfView / 2) * Math.PI / 180);
  return new Float32Array([
    f / aspect, 0, 0, 0,
    0, f, 0, 0,
    0, 0, (far + near) / (near - far), -1,
    0, 0, (2 * far * near) / (near - far), 0,
  ]);
}

const isPowerOfTwo = (n) => n > 0 && (n & (n - 1)) === 0;

export class WebGlDrawing {
  // Null when the browser gives no WebGL, or a WebGL that cannot run the drawing.
  static create(canvas, instrument, pictures) {
    const options = { alpha: false, antialias: false, depth: false, premultipliedAlpha: false,
                      preserveDrawingBuffer: false };
    const gl = canvas.getContext('webgl', options) || canvas.getContext('experimental-webgl', options);
    if (!gl) return null;
    try {
      return new WebGlDrawing(gl, instrument, pictures);
    } catch (error) {
      console.warn('WebGL cannot draw the instrument here, Canvas 2D does:', error.message);
      return null;
    }
  }

  constructor(gl, instrument, pictures) {
    this.kind = 'webgl';
    this.gl = gl;
    this.instrument = instrument;
    const program = gl.createProgram();
    for (const [type, text] of [[gl.VERTEX_SHADER, VertexShader], [gl.FRAGMENT_SHADER, FragmentShader]]) {
      const shader = gl.createShader(type);
      gl.shaderSource(shader, text);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
      gl.attachShader(program, shader);
    }
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
    gl.useProgram(program);
    this.where = {
      projection: gl.getUniformLocation(program, 'projection'),
      place: gl.getUniformLocation(program, 'place'),
      halfSize: gl.getUniformLocation(program, 'halfSize'),
    };
    gl.uniform1i(gl.getUniformLocation(program, 'picture'), 0);
    const corners = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, corners);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    const corner = gl.getAttribLocation(program, 'corner');
    gl.enableVertexAttribArray(corner);
    gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
    gl.uniformMatrix4fv(this.where.projection, false,
      perspective(instrument.fieldOfView, 1, instrument.nearPlane, instrument.farPlane));

    // The instrument uploads its pictures bottom row first, filtered linearly, repeating at the
    // edges (OpenGL's default), with no colour management.
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    this.textures = {};
    for (const [part, image] of Object.entries(pictures)) {
      const texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, gl.RGB, gl.UNSIGNED_BYTE, image);
      const wrap = isPowerOfTwo(image.width) && isPowerOfTwo(image.height) ? gl.REPEAT : gl.CLAMP_TO_EDGE;
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, wrap);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, wrap);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      this.textures[part] = texture;
    }
  }

  // Draws the layers into the square (layers.js squareIn) of a canvas of width x height pixels.
  draw(layers, width, height, square) {
    const gl = this.gl;
    gl.viewport(0, 0, width, height);
    gl.disable(gl.BLEND);
    gl.clearColor(0, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.viewport(square.x, height - square.y - square.size, square.size, square.size);
    for (const layer of layers) {
      if (layer.pass === 'plain') {
        gl.disable(gl.BLEND);
      } else {
        gl.enable(gl.BLEND);
        if (layer.pass === 'mask') gl.blendFunc(gl.DST_COLOR, gl.ZERO);
        else gl.blendFunc(gl.ONE, gl.ONE);
      }
      gl.bindTexture(gl.TEXTURE_2D, this.textures[layer.part]);
      gl.uniform4f(this.where.place, layer.x, layer.y, layer.depth, (layer.turn * Math.PI) / 180);
      gl.uniform2f(this.where.halfSize, layer.halfWidth, layer.halfHeight);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }
  }
}

export class CanvasDrawing {
  static create(canvas, instrument, pictures) {
    const context = canvas.getContext('2d', { alpha: false });
    return context ? new CanvasDrawing(context, instrument, pictures) : null;
  }

  constructor(context, instrument, pictures) {
    this.kind = 'canvas2d';
    this.context = context;
    this.instrument = instrument;
    this.pictures = pictures;
  }

  draw(layers, width, height, square) {
    const c = this.context;
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.globalCompositeOperation = 'source-over';
    c.fillStyle = '#000';
    c.fillRect(0, 0, width, height);
    c.save();
    c.beginPath();
    c.rect(square.x, square.y, square.size, square.size);
    c.clip();
    c.imageSmoothingEnabled = true;
    c.imageSmoothingQuality = 'high';
    const half = square.size / 2;
    const fov = Math.tan((this.instrument.fieldOfView / 2) * Math.PI / 180);
    for (const layer of layers) {
      c.globalCompositeOperation =
        layer.pass === 'mask' ? 'multiply' : layer.pass === 'add' ? 'lighter' : 'source-over';
      const scale = half / (layer.depth * fov);  // screen pixels per unit at this depth
      const turn = (layer.turn * Math.PI) / 180;
      // Screen y runs down, so a counter-clockwise turn is a negative angle here.
      c.setTransform(Math.cos(turn) * scale, -Math.sin(turn) * scale, Math.sin(turn) * scale, Math.cos(turn) * scale,
                     square.x + half + layer.x * scale, square.y + half - layer.y * scale);
      c.drawImage(this.pictures[layer.part], -layer.halfWidth, -layer.halfHeight,
                  2 * layer.halfWidth, 2 * layer.halfHeight);
    }
    c.restore();
  }
}
