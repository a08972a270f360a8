// The capsule's rounded edge as it lands on a light desktop, in headless Chromium: in every
// resting shape its edge and shadow match, pixel for pixel within a few levels, one plain
// filled box of the same shape and shadow, whatever the capsule draws inside. And the rounded
// clip of what the capsule holds: on while something can cross the edge, off at rest.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { CAPSULE, openCapsule, screenshotPixels } from "./capsule-page.mjs";

const START = new Date(2025, 0, 5, 9, 41, 26).getTime();
const COVER =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR42mP4z8DwHwyBBIiBZDIwAAJ/C/VTmTGfAAAAAElFTkSuQmCC";
// Levels a channel may differ by: antialiasing of the same shape drawn two ways.
const TOLERANCE = 4;
// Pixels compared: the outline's antialiased band and everything outside it (the shadow),
// not the inside, where each view draws its own content.
const INSIDE_BAND = 1.5;

let host;
afterEach(async () => {
  await host?.close();
  host = undefined;
});

// The page's pixels in `box` over the white a screenshot puts behind a transparent page,
// as rows of [r, g, b].
async function pixels(box) {
  const { width, height, rgba } = await screenshotPixels(host.page, await host.page.screenshot({ clip: box }));
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = [];
    for (let x = 0; x < width; x++) row.push(rgba.slice((y * width + x) * 4, (y * width + x) * 4 + 3));
    rows.push(row);
  }
  return rows;
}

// The capsule's shape now: its box in the page and its corner radius.
const shape = () =>
  host.page.evaluate((selector) => {
    const capsule = document.querySelector(selector);
    const r = capsule.getBoundingClientRect();
    const style = getComputedStyle(capsule);
    return {
      x: r.x, y: r.y, width: r.width, height: r.height,
      radius: Math.min(parseFloat(style.borderTopLeftRadius), r.width / 2, r.height / 2),
      radiusText: style.borderRadius,
      shadow: style.boxShadow,
    };
  }, CAPSULE);

// Hides the capsule and draws in its place one box filled with the capsule's colour, with
// the capsule's radius and shadow: the drawing the edge must keep.
const showFilledBox = (s) =>
  host.page.evaluate((s) => {
    document.querySelector("#capsulon-capsule").style.visibility = "hidden";
    const box = document.createElement("div");
    Object.assign(box.style, {
      position: "fixed", left: `${s.x}px`, top: `${s.y}px`, width: `${s.width}px`, height: `${s.height}px`,
      borderRadius: s.radiusText, background: "#0a0a0a", boxShadow: s.shadow,
    });
    document.body.appendChild(box);
  }, s);

// Signed distance of a pixel's centre from the rounded outline (negative inside).
function outlineDistance(s, px, py) {
  const qx = Math.abs(px - (s.x + s.width / 2)) - (s.width / 2 - s.radius);
  const qy = Math.abs(py - (s.y + s.height / 2)) - (s.height / 2 - s.radius);
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - s.radius;
}

async function edgeAgainstFilledBox() {
  const s = await shape();
  const viewport = host.page.viewportSize();
  const area = {
    x: Math.max(0, Math.floor(s.x) - 12),
    y: Math.max(0, Math.floor(s.y) - 5),
    width: 0,
    height: 0,
  };
  area.width = Math.min(viewport.width, Math.ceil(s.x + s.width) + 12) - area.x;
  area.height = Math.min(viewport.height, Math.ceil(s.y + s.height) + 14) - area.y;
  const drawn = await pixels(area);
  await showFilledBox(s);
  const filled = await pixels(area);
  let worst = { diff: -1 };
  let compared = 0;
  drawn.forEach((row, y) =>
    row.forEach((pixel, x) => {
      if (outlineDistance(s, area.x + x + 0.5, area.y + y + 0.5) < -INSIDE_BAND) return;
      compared++;
      const diff = Math.max(...pixel.map((v, c) => Math.abs(v - filled[y][x][c])));
      if (diff > worst.diff) worst = { diff, x: area.x + x, y: area.y + y, drawn: pixel, filled: filled[y][x] };
    }),
  );
  return { shape: s, compared, worst };
}

const showLyricView = () =>
  host.shell((s) => {
    s.preferredView = "lyric";
    s.setView("lyric", false);
  });

// The resting shapes: each reached, then left until only endless animations run.
const shapes = [
  ["folded, time view", async () => {}],
  ["unfolded, time view", async () => host.fire("set-expand", true)],
  [
    "folded, lyric view with a turning cover and a line",
    async () => {
      await host.fire("media-changed", { title: "晴天", artist: "周杰伦", thumbnail: COVER, duration_ms: 269000 });
      await host.fire("lyric-update", { title: "晴天", artist: "周杰伦", text: "故事的小黄花", position_ms: 1000, duration_ms: 269000 });
      await host.fire("playback-state", true);
      await showLyricView();
    },
  ],
  [
    "unfolded, lyric view",
    async () => {
      await host.fire("media-changed", { title: "晴天", artist: "周杰伦", thumbnail: COVER, duration_ms: 269000 });
      await host.fire("lyric-update", { title: "晴天", artist: "周杰伦", text: "故事的小黄花", position_ms: 1000, duration_ms: 269000 });
      await showLyricView();
      await host.fire("set-expand", true);
    },
  ],
];

describe("the capsule's edge on a light desktop", () => {
  for (const [name, reach] of shapes) {
    test(`${name}: edge and shadow as one filled box draws them`, async () => {
      host = await openCapsule({ clockAt: START });
      await reach();
      await host.animationsDone();
      // Two frames, so that what the last animation left is drawn.
      await host.nextRender();
      await host.nextRender();
      const seen = await edgeAgainstFilledBox();
      const where = JSON.stringify(seen);
      assert.ok(seen.compared > 500, where);
      assert.ok(seen.worst.diff <= TOLERANCE, where);
    });
  }
});

const overflow = () => host.page.evaluate((s) => getComputedStyle(document.querySelector(s)).overflow, CAPSULE);
// Runs `start` in the page and holds every animation it started on the capsule or its views at
// its beginning; resolves with the capsule's overflow as the next frame would draw it (after
// the page's own reactions to the change, which come before any frame).
const heldAtStart = (start) =>
  host.page.evaluate(async (source) => {
    (0, eval)(`(${source})`)(window.capsuleShell);
    for (const animation of document.getElementById("capsulon-capsule").getAnimations({ subtree: true })) {
      if (animation.effect.getComputedTiming().endTime !== Infinity) animation.pause();
    }
    await Promise.resolve();
    return getComputedStyle(document.getElementById("capsulon-capsule")).overflow;
  }, start.toString());
const releaseAll = () =>
  host.page.evaluate(() => {
    for (const animation of document.getElementById("capsulon-capsule").getAnimations({ subtree: true })) {
      if (animation.effect.getComputedTiming().endTime !== Infinity) animation.finish();
    }
  });
const clipBecomes = (value) =>
  host.until((v) => getComputedStyle(document.getElementById("capsulon-capsule")).overflow === v, value);

describe("the rounded clip", () => {
  // Moves that can carry content across the rounded edge: clipped while they run, not after.
  const moves = [
    ["unfolding", () => window.__fakeHost.fire("set-expand", true)],
    ["sliding the lyric view in", (shell) => {
      shell.hasMedia = true;
      shell.setView("lyric", true);
    }],
    ["the switch pulse", () => document.getElementById("capsulon-capsule").classList.add("switch-pulse")],
  ];
  for (const [name, start] of moves) {
    test(`${name} clips while it runs; at rest nothing is clipped`, async () => {
      host = await openCapsule({ clockAt: START });
      await host.animationsDone();
      assert.equal(await overflow(), "visible");
      assert.equal(await heldAtStart(start), "hidden");
      await releaseAll();
      await clipBecomes("visible");
    });
  }

  test("the playing lyric view at rest draws without a clip; its open panel is clipped", async () => {
    host = await openCapsule({ clockAt: START });
    await host.fire("media-changed", { title: "晴天", artist: "周杰伦", thumbnail: COVER, duration_ms: 269000 });
    await host.fire("lyric-update", { title: "晴天", artist: "周杰伦", text: "故事的小黄花", position_ms: 1000, duration_ms: 269000 });
    await host.fire("playback-state", true);
    await showLyricView();
    await host.animationsDone();
    assert.equal(await host.page.evaluate(() => getComputedStyle(document.getElementById("vinyl-cover")).animationPlayState), "running");
    assert.equal(await overflow(), "visible");
    await host.fire("lyric-update", { title: "晴天", artist: "周杰伦", text: "从前从前有个人爱你很久", position_ms: 3000, duration_ms: 269000 });
    await host.page.clock.runFor(200);
    assert.equal(await overflow(), "visible", "a line's fade stays inside");
    await host.shell(() => document.getElementById("capsulon-capsule").classList.add("music-expanded"));
    await host.animationsDone();
    assert.equal(await overflow(), "hidden", "the open panel");
    await host.shell(() => document.getElementById("capsulon-capsule").classList.remove("music-expanded"));
    await clipBecomes("visible");
  });

  test("the AI view and the privacy ring are clipped for as long as they show", async () => {
    host = await openCapsule({ clockAt: START });
    await host.shell((s) => {
      s.aiEnabled = true;
      s.setView("agent", false);
    });
    await host.animationsDone();
    assert.equal(await overflow(), "hidden", "the AI view");
    await host.shell((s) => s.setView("time", false));
    await host.animationsDone();
    await clipBecomes("visible");
    await host.fire("privacy-usage", { microphone: true, camera: false });
    await host.animationsDone();
    assert.equal(await overflow(), "hidden", "the privacy ring");
    await host.page.clock.runFor(3000);
    await clipBecomes("visible");
  });
});
