// What the capsule window draws while nothing in it changes size: the web view hands over a new
// picture of its whole area at every frame, and the X server sees the window draw only the parts
// that differ, with and without a compositing manager. The playing lyric view changes its turning
// cover ten times a second and nothing else between its lines.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { startDesktop, waitFor, TURNING_COVER } from "./desktop.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const xWindow = path.join(here, "x_window.py");

// Damage rectangles the window reports over `ms`: {at, x, y, width, height}.
async function damage(desktop, id, ms) {
  const out = await desktop.x("/usr/bin/python3", xWindow, "damage", id, String(ms));
  return out
    .trim()
    .split("\n")
    .filter((line) => line.startsWith("damage "))
    .map((line) => {
      const [at, x, y, width, height] = line.split(" ").slice(1).map(Number);
      return { at, x, y, width, height };
    });
}

// The page's box of an element, in the window's pixels (the page fills the window from its top left).
const boxOf = (desktop, selector) =>
  desktop
    .probe("main", `JSON.stringify(document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect())`)
    .then(JSON.parse);

const within = (rect, box) =>
  rect.x >= Math.floor(box.left) - 1 &&
  rect.y >= Math.floor(box.top) - 1 &&
  rect.x + rect.width <= Math.ceil(box.right) + 1 &&
  rect.y + rect.height <= Math.ceil(box.bottom) + 1;

for (const compositor of [false, true]) {
  const where = compositor ? "under a compositing manager" : "without a compositing manager";
  test(`at rest the playing lyric view draws only its turning cover, ${where}`, async (t) => {
    const desktop = await startDesktop({ compositor });
    t.after(() => desktop.stop());
    await desktop.x("xdotool", "mousemove", "960", "600");
    await desktop.startProbe();
    const id = await waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule" });
    await waitFor(async () => (await desktop.geometry(id)).x === 790, { what: "the capsule placed" });

    for (const [event, payload] of [
      ["playback-state", true],
      ["lyric-update", { title: "晴天", artist: "周杰伦", text: "故事的小黄花", position_ms: 1000, duration_ms: 269000 }],
      ["media-thumbnail", { thumbnail: TURNING_COVER }],
    ]) {
      const reply = await desktop.pageCall("main", "plugin:event|emit", { event, payload });
      assert.ok("ok" in reply, `emit refused: ${JSON.stringify(reply)}`);
    }
    await waitFor(
      () =>
        desktop.probe(
          "main",
          `(() => { const c = document.getElementById('capsulon-capsule');
             return getComputedStyle(c).width === '320px' && document.getElementById('vinyl-disc').classList.contains('has-cover') &&
               document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getComputedTiming().endTime === Infinity); })()`,
        ),
      { what: "the lyric view at rest with its cover turning" },
    );
    const disc = await boxOf(desktop, "#vinyl-disc");
    const capsule = await boxOf(desktop, "#capsulon-capsule");
    // The change of view ends with a few pictures drawn whole: read until a second of steady turning.
    let rects = [];
    await waitFor(
      async () => {
        rects = await damage(desktop, id, 1000);
        return rects.length >= 5 && rects.every((rect) => within(rect, disc));
      },
      { what: "a second in which the window draws only within the turning disc" },
    ).catch(() => {
      const outside = rects.filter((rect) => !within(rect, disc)).slice(0, 5);
      assert.fail(
        `in the last second ${rects.length} rectangles, ${JSON.stringify(outside)} and more beyond the disc ` +
          `${JSON.stringify(disc)} (the capsule ${JSON.stringify(capsule)})`,
      );
    });
    // Each step of the turn reaches the window: the cover turns ten times a second.
    const steps = new Set(rects.map((rect) => Math.round(rect.at / 50)));
    assert.ok(steps.size >= 5, `the window drew at ${steps.size} moments in a second`);
  });
}
