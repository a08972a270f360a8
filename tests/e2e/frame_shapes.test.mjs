// The recording test's judge of a frame, on frames drawn here: what it must pass and what it
// must catch.
import { test } from "node:test";
import assert from "node:assert/strict";
import { judgeFrame } from "./frame_shapes.mjs";

const WIDTH = 200;
const HEIGHT = 80;
const BACKGROUND = [0xd8, 0xd0, 0xc8]; // b, g, r: the test's light background
const FILL = [10, 10, 10];
const BAR = [103, 219, 46];

function frame() {
  const pixels = Buffer.alloc(WIDTH * HEIGHT * 4);
  for (let i = 0; i < WIDTH * HEIGHT; i++) pixels.set(BACKGROUND, i * 4);
  return pixels;
}

function paint(pixels, inside, colour) {
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) if (inside(x + 0.5, y + 0.5)) pixels.set(colour, (y * WIDTH + x) * 4);
  }
}

// How much of the pixel at (x, y) `inside` covers, from 0 to 1.
function coverage(inside, x, y) {
  const n = 8;
  let hits = 0;
  for (let i = 0; i < n * n; i++) if (inside(x + ((i % n) + 0.5) / n, y + (Math.floor(i / n) + 0.5) / n)) hits++;
  return hits / (n * n);
}

// `colour` over what is there, at `opacity`, each pixel as much as `inside` covers it.
function paintSmooth(pixels, inside, colour, opacity) {
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const a = opacity * coverage(inside, x, y);
      const at = (y * WIDTH + x) * 4;
      for (let c = 0; c < 3; c++) pixels[at + c] = Math.round(colour[c] * a + pixels[at + c] * (1 - a));
    }
  }
}

// Without a compositing manager: `colour` at `opacity` only where that covers a pixel at least
// half, and there darkened as the screen shows a window's own pixels.
function paintHalfCovered(pixels, inside, colour, opacity) {
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const a = opacity * coverage(inside, x, y);
      if (a >= 0.5) pixels.set(colour.map((c) => Math.round(c * a)), (y * WIDTH + x) * 4);
    }
  }
}

// Without a compositing manager, the bar over a capsule: the window's cut takes in the bar and
// its glow, and there the window shows every pixel of the capsule, however little covered, dark.
function barOverHalfCovered(pixels, inside) {
  paintHalfCovered(pixels, inside, FILL, 1);
  for (let y = 0; y < 10; y++) {
    for (let x = 66; x < 134; x++) {
      const a = coverage(inside, x, y);
      if (a > 0) pixels.set(FILL.map((c) => Math.round(c * a)), (y * WIDTH + x) * 4);
    }
  }
  paint(pixels, rect(70, 2, 60, 4), BAR);
}

// A pill from (left, top), `width` × `height`, ends of radius height / 2.
const pill = (left, top, width, height) => (x, y) => {
  const r = height / 2;
  if (y < top || y > top + height || x < left || x > left + width) return false;
  const cx = Math.min(Math.max(x, left + r), left + width - r);
  return (x - cx) ** 2 + (y - (top + r)) ** 2 <= r * r;
};
const rect = (left, top, width, height) => (x, y) => x >= left && x < left + width && y >= top && y < top + height;

const CASES = [
  { name: "a whole capsule", draw: (p) => paint(p, pill(20, 10, 160, 50), FILL), kind: "capsule", faults: [] },
  {
    name: "a capsule cut flat by its window's right edge",
    draw: (p) => paint(p, (x, y) => pill(20, 10, 160, 50)(x, y) && x < 170, FILL),
    kind: "capsule",
    faults: [/top-right corner cut/, /bottom-right corner cut/],
  },
  {
    name: "a square-cornered capsule",
    draw: (p) => paint(p, rect(20, 10, 160, 50), FILL),
    kind: "capsule",
    faults: [/top-left corner square/, /top-right corner square/, /bottom-left corner square/, /bottom-right corner square/],
  },
  {
    name: "a capsule with black where nothing was drawn yet",
    draw: (p) => {
      paint(p, pill(20, 10, 160, 50), FILL);
      paint(p, rect(60, 20, 60, 20), [0, 0, 0]);
    },
    kind: "capsule",
    faults: [/black/],
  },
  {
    name: "the bar over the capsule, its glow tinting the capsule's top row",
    draw: (p) => {
      paint(p, pill(20, 10, 160, 50), FILL);
      paint(p, rect(70, 9, 60, 1), [12, 22, 8]);
      paint(p, rect(70, 2, 60, 4), BAR);
    },
    kind: "capsule and bar",
    faults: [],
  },
  {
    name: "a fading capsule between pixels, shrinking into the bar",
    draw: (p) => paintSmooth(p, pill(20.5, 6.3, 150, 40.3), FILL, 0.9),
    kind: "capsule",
    faults: [],
  },
  {
    name: "a fading capsule cut by a few pixels",
    draw: (p) => paintSmooth(p, (x, y) => pill(20.5, 6.3, 150, 40.3)(x, y) && x < 158, FILL, 0.9),
    kind: "capsule",
    faults: [/top-right corner (cut|square)/, /bottom-right corner (cut|square)/],
  },
  {
    name: "a capsule faded past a third, its edge close to the background",
    draw: (p) => paintSmooth(p, pill(20, 6.2, 150, 40.3), FILL, 0.6),
    kind: "capsule",
    faults: [],
  },
  {
    name: "a capsule between pixels without a compositing manager, its half-covered pixels shown",
    draw: (p) => paintHalfCovered(p, pill(20.4, 6.5, 150, 40.3), FILL, 0.9),
    kind: "capsule",
    faults: [],
  },
  {
    name: "the same capsule cut by 5 px at its right end",
    draw: (p) => paintHalfCovered(p, (x, y) => pill(20.4, 6.5, 150, 40.3)(x, y) && x < 165.4, FILL, 0.9),
    kind: "capsule",
    faults: [/right (end|corner) cut/],
  },
  {
    name: "without a compositing manager, the bar over a capsule between pixels, its faint top row shown dark about the bar",
    draw: (p) => barOverHalfCovered(p, pill(20.4, 9.6, 150, 40.3)),
    kind: "capsule and bar",
    faults: [],
  },
  {
    name: "the same with the capsule cut by 5 px at its right end",
    draw: (p) => barOverHalfCovered(p, (x, y) => pill(20.4, 9.6, 150, 40.3)(x, y) && x < 165.4),
    kind: "capsule and bar",
    faults: [/right (end|corner) cut/],
  },
  { name: "the bar alone", draw: (p) => paint(p, rect(70, 2, 60, 4), BAR), kind: "bar", faults: [] },
  { name: "nothing", draw: () => {}, kind: "empty", faults: [] },
];

// Where another program's window may show over some frames (the bar's tooltip under the pointer).
const UNDER_TOOLTIP = { left: 40, top: 12, right: 160, bottom: 70 };
const WITH_TOOLTIP_CASES = [
  {
    name: "a small capsule growing beneath it",
    draw: (p) => paint(p, pill(34, 18, 132, 34), FILL),
    kind: "capsule",
    faults: [],
  },
  {
    name: "the tooltip itself, a dark box, under the bar",
    draw: (p) => {
      paint(p, rect(70, 2, 60, 4), BAR);
      paint(p, rect(60, 14, 80, 20), [20, 20, 20]);
    },
    kind: "bar",
    faults: [],
  },
  {
    name: "a capsule cut outside it",
    draw: (p) => paint(p, (x, y) => pill(20, 10, 160, 50)(x, y) && x < 170, FILL),
    kind: "capsule",
    faults: [/top-right corner cut/],
  },
];

const ALL_CASES = [
  ...CASES,
  ...WITH_TOOLTIP_CASES.map((c) => ({ ...c, name: `with a part another window may cover: ${c.name}`, ignore: UNDER_TOOLTIP })),
];

for (const { name, draw, kind, faults, ignore = null } of ALL_CASES) {
  test(`the judge of a frame: ${name}`, () => {
    const pixels = frame();
    draw(pixels);
    const judged = judgeFrame(pixels, WIDTH, HEIGHT, ignore);
    assert.equal(judged.kind, kind);
    assert.equal(judged.faults.length, faults.length, JSON.stringify(judged.faults));
    for (const [i, fault] of faults.entries()) assert.match(judged.faults[i], fault);
  });
}
