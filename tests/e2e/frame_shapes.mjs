// What a recorded frame of the screen shows at the top centre: the capsule (a dark rounded
// shape on the light background the recording test paints), the green bar of the minimised
// capsule, or nothing; and whether the capsule is drawn whole. A whole capsule has four
// round corners: at each corner the outermost row stops as far short of the shape's side
// as the outermost column stops short of its top or bottom. A window edge that cuts the
// capsule leaves a corner flat on one side (a cut) or on both (a square corner); a window
// shape set ahead of the page shows pure black where the page has not drawn yet.
import { readFile, writeFile } from "node:fs/promises";
import { deflateSync } from "node:zlib";

// The background the test paints (#c8d0d8): light, so the capsule's #0a0a0a and its shadow
// (at most 40 % darker) are far apart.
export const BACKGROUND = "c8d0d8";
const BACKGROUND_LEVEL = 0xc8; // its darkest channel
const DARK = 100; // brighter than a capsule faded to half, darker than its shadow
const FADED = 60; // the capsule's own fill is 10; faded to about two thirds, 60
const BLACK = 2; // the capsule's own fill is 10
// Fewer pixels than this are antialiasing or a last trace of a fading capsule, not a shape.
const LEAST_PIXELS = 60;
// Shapes smaller than this (the capsule shrunk almost to nothing) are not judged.
const LEAST_JUDGED = { width: 24, height: 12 };

// The capsule is grey; a green-tinted dark pixel is the bar's glow over the capsule's faint
// edge, not the capsule itself.
const isTinted = (b, g, r) => g > r + 8 && g > b + 4;
const isDark = (b, g, r) => r < DARK && g < DARK && b < DARK && !isTinted(b, g, r);
const isBlack = (b, g, r) => r <= BLACK && g <= BLACK && b <= BLACK;
const isGreen = (b, g, r) => g > 120 && g > r + 60 && g > b + 30;

// Insets of one corner: `across`, how far the outermost row stops short of the shape's side;
// `down`, how far the outermost column stops short of the shape's top or bottom.
function cornerFault(name, across, down) {
  const most = Math.max(across, down);
  if (Math.min(across, down) < 2) return `${name} corner square (${across}/${down})`;
  if (Math.abs(across - down) > Math.max(4, 0.25 * most)) return `${name} corner cut (${across}/${down})`;
  return null;
}

// A whole capsule's ends are mirror images: on every row each stops as far short of its side as
// the other, within the pixel either may fall between. An end cut by the window's edge stops
// short by less on the rows it cuts.
function lopsidedEnd(rows, left, right, l, r) {
  let cutRows = 0;
  let leaning = 0;
  for (const y of rows) {
    const difference = (left[y] - l) - (r - right[y]);
    if (Math.abs(difference) > 2) {
      cutRows++;
      leaning += difference;
    }
  }
  if (cutRows < 2) return null;
  const side = leaning > 0 ? "right" : "left";
  return { side, text: `${side} end cut (${cutRows} rows)` };
}

// How far the bar's glow reaches past its green (12 px under the pointer): without a compositing
// manager the window shows there the capsule's faint edge beneath it dark, as it shows every
// pixel of its own.
const BAR_GLOW = 12;

// The bar stands in the screen's top rows; green below them is the music panel's.
const BAR_ROWS = 12;

// Where the bar and its glow are, {left, top, right, bottom}; null without a bar.
function barZone(pixels, width, height) {
  let count = 0;
  const zone = { left: width, top: height, right: 0, bottom: 0 };
  for (let y = 0; y < Math.min(height, BAR_ROWS); y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      if (!isGreen(pixels[i], pixels[i + 1], pixels[i + 2])) continue;
      count++;
      zone.left = Math.min(zone.left, x - BAR_GLOW);
      zone.top = Math.min(zone.top, y - BAR_GLOW);
      zone.right = Math.max(zone.right, x + 1 + BAR_GLOW);
      zone.bottom = Math.max(zone.bottom, y + 1 + BAR_GLOW);
    }
  }
  return count >= LEAST_PIXELS / 2 ? zone : null;
}

const within = (zone, x, y) => zone && x >= zone.left && x < zone.right && y >= zone.top && y < zone.bottom;

// `pixels`: BGRx rows of `width` × `height`. Pixels inside `ignore` ({left, top, right,
// bottom}, a window of another program over the capsule) count as background; so do the dark
// ones about the bar, which are not the capsule's outline.
export function classifyFrame(pixels, width, height, ignore = null) {
  const bar = barZone(pixels, width, height);
  const ignored = (x, y) => within(ignore, x, y);
  const left = new Int32Array(height).fill(-1);
  const right = new Int32Array(height).fill(-1);
  const top = new Int32Array(width).fill(-1);
  const bottom = new Int32Array(width).fill(-1);
  // The darkest level of each row and column: where the capsule's edge falls between pixels,
  // its outermost row or column is drawn only partly covered.
  const rowDarkest = new Int32Array(height).fill(255);
  const columnDarkest = new Int32Array(width).fill(255);
  const levels = [];
  let dark = 0;
  let green = 0;
  let blackInRuns = 0;
  for (let y = 0; y < height; y++) {
    let run = 0;
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      if (ignored(x, y)) {
        run = 0;
        continue;
      }
      const [b, g, r] = [pixels[i], pixels[i + 1], pixels[i + 2]];
      if (isGreen(b, g, r)) green++;
      if (isBlack(b, g, r)) {
        run++;
        // Pixels inside a run of four or more: a thin ring at a shape's edge is antialiasing.
        if (run === 4) blackInRuns += 4;
        else if (run > 4) blackInRuns++;
      } else {
        run = 0;
      }
      if (!isDark(b, g, r) || within(bar, x, y)) continue;
      dark++;
      const level = Math.max(b, g, r);
      levels.push(level);
      rowDarkest[y] = Math.min(rowDarkest[y], level);
      columnDarkest[x] = Math.min(columnDarkest[x], level);
      if (left[y] < 0) left[y] = x;
      right[y] = x;
      if (top[x] < 0) top[x] = y;
      bottom[x] = y;
    }
  }
  const rows = [...left.keys()].filter((y) => left[y] >= 0);
  const columns = [...top.keys()].filter((x) => top[x] >= 0);
  const faults = [];
  if (dark < LEAST_PIXELS) {
    return { kind: green >= LEAST_PIXELS / 2 ? "bar" : "empty", faults, box: null };
  }
  const box = { left: columns[0], right: columns.at(-1) + 1, top: rows[0], bottom: rows.at(-1) + 1 };
  const kind = green >= LEAST_PIXELS / 2 ? "capsule and bar" : "capsule";
  if (box.right - box.left < LEAST_JUDGED.width || box.bottom - box.top < LEAST_JUDGED.height) {
    return { kind, faults, box };
  }
  // Corners are measured on the outermost rows and columns drawn at least three quarters
  // covered: one covered less, where the edge falls between pixels (a capsule scaling or
  // fading), stops short of the corner by more than the other side does, and a whole round
  // corner would look cut.
  levels.sort((a, b) => a - b);
  const fill = levels[Math.floor(levels.length / 4)];
  const solid = fill + (BACKGROUND_LEVEL - fill) / 4;
  // A capsule faded this far is too close to the background for its outline to be read at
  // the darkness threshold: its antialiased edge falls short of it, and more at the corners.
  if (fill > FADED) {
    if (blackInRuns >= 150) faults.push(`black (${blackInRuns} px)`);
    return { kind, faults, box };
  }
  const solidRows = rows.filter((y) => rowDarkest[y] <= solid);
  const solidColumns = columns.filter((x) => columnDarkest[x] <= solid);
  if (solidRows.length === 0 || solidColumns.length === 0) return { kind, faults, box };
  const [t, b, l, r] = [solidRows[0], solidRows.at(-1), solidColumns[0], solidColumns.at(-1)];
  const corners = [
    ["top-left", left[t] - l, top[l] - t],
    ["top-right", r - right[t], top[r] - t],
    ["bottom-left", left[b] - l, b - bottom[l]],
    ["bottom-right", r - right[b], b - bottom[r]],
  ];
  for (const [name, across, down] of corners) {
    const fault = cornerFault(name, across, down);
    if (fault) faults.push(fault);
  }
  const endFault = lopsidedEnd(solidRows, left, right, l, r);
  if (endFault && !faults.some((fault) => fault.includes(endFault.side))) faults.push(endFault.text);
  if (blackInRuns >= 150) faults.push(`black (${blackInRuns} px)`);
  return { kind, faults, box };
}

// `ignore` is where another program's window (a menu, a tooltip) may show over the frame, for
// some frames only: the frame is judged whole, and where that finds a fault, again with that part
// left out. Left out always, it would cut a capsule growing beneath it.
export function judgeFrame(pixels, width, height, ignore = null) {
  const whole = classifyFrame(pixels, width, height);
  if (!ignore || whole.faults.length === 0) return whole;
  return classifyFrame(pixels, width, height, ignore);
}

// A recording as x_window.py record leaves it: one entry per grab, the same file for grabs
// that saw no change. Each distinct picture is read and judged once.
export async function classifyRecording(lines, folder, width, height, ignore = null) {
  const judged = new Map();
  const frames = [];
  for (const line of lines) {
    const [word, index, ms, file] = line.split(" ");
    if (word !== "frame" || !file || file === "None") continue;
    if (!judged.has(file)) {
      const pixels = await readFile(`${folder}/${file}`);
      judged.set(file, judgeFrame(pixels, width, height, ignore));
    }
    frames.push({ index: Number(index), ms: Number(ms), file, ...judged.get(file) });
  }
  return frames;
}

// The longest run of consecutive grabs with nothing drawn, counting grabs the recorder
// missed between two empty ones.
export function longestEmptyRun(frames) {
  let longest = 0;
  let runStart = null;
  for (const frame of frames) {
    if (frame.kind === "empty") {
      runStart ??= frame.index;
      longest = Math.max(longest, frame.index - runStart + 1);
    } else {
      runStart = null;
    }
  }
  return longest;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}

// A recorded BGRx picture as an RGB PNG file, for a person to look at.
export async function writePng(file, pixels, width, height) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      raw[row + 1 + x * 3] = pixels[i + 2];
      raw[row + 2 + x * 3] = pixels[i + 1];
      raw[row + 3 + x * 3] = pixels[i];
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  await writeFile(
    file,
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk("IHDR", header),
      chunk("IDAT", deflateSync(raw)),
      chunk("IEND", Buffer.alloc(0)),
    ]),
  );
}
