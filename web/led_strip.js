// The board's font image drawn as LED dots, for the form's preview and the
// board page alike.
//
//   stripColumns(image)             LED columns in a font image (2 bytes each)
//   columnRows(image, column)       a column as a 16-bit word, bit n = row n from the top
//   drawStrip(canvas, image, opts)  the whole strip in one row of round LEDs;
//                                   opts.pitch is the CSS pixels per LED,
//                                   opts.minColumns pads a short strip with dark
//                                   columns (a board that shows nothing is dark)
//   ledColours                      the lit and the dark LED and the board
//
// A column is 2 bytes: the first holds rows 8 to 15 (bit 0 = row 8), the
// second rows 0 to 7 (bit 0 = row 0), row 0 at the top.

export const ROWS = 16;
export const ledColours = { lit: '#ff9a1f', dark: '#3a2416', board: '#101010' };

// Browsers refuse canvases wider than this many device pixels.
const MAX_CANVAS_PIXELS = 32000;

export function stripColumns(image) {
  return Math.floor(image.length / 2);
}

export function columnRows(image, column) {
  return (image[2 * column] << 8) | image[2 * column + 1];
}

// Draws the strip once, returns the canvas's width in CSS pixels.
export function drawStrip(canvas, image, { pitch = 4, minColumns = 0 } = {}) {
  const columns = Math.max(stripColumns(image), minColumns, 1);
  const width = columns * pitch;
  const height = ROWS * pitch;
  const scale = Math.min(window.devicePixelRatio || 1, MAX_CANVAS_PIXELS / width);
  canvas.width = Math.max(1, Math.floor(width * scale));
  canvas.height = Math.max(1, Math.floor(height * scale));
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  const context = canvas.getContext('2d');
  context.setTransform(scale, 0, 0, scale, 0, 0);
  context.fillStyle = ledColours.board;
  context.fillRect(0, 0, width, height);
  const radius = pitch * 0.38;
  const lit = new Path2D();
  const dark = new Path2D();
  const drawn = stripColumns(image);
  for (let column = 0; column < columns; ++column) {
    const rows = column < drawn ? columnRows(image, column) : 0;
    const x = (column + 0.5) * pitch;
    for (let row = 0; row < ROWS; ++row) {
      const path = (rows >> row) & 1 ? lit : dark;
      const y = (row + 0.5) * pitch;
      path.moveTo(x + radius, y);
      path.arc(x, y, radius, 0, 2 * Math.PI);
    }
  }
  context.fillStyle = ledColours.dark;
  context.fill(dark);
  context.fillStyle = ledColours.lit;
  context.fill(lit);
  return width;
}
