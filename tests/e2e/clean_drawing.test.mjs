// The capsule window's own pixels (read from the X server, not from the compositor's
// picture) after the capsule changed shape: what a shrinking capsule leaves behind
// must be cleared, so hovering again and again never darkens the shadow and a
// narrower view never keeps the wider one drawn around it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { startCapsule, waitFor, sleep, TURNING_COVER } from "./desktop.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const xWindow = path.join(here, "x_window.py");
// What antialiasing and a repaint may change; a stale shadow drawn twice is 30 and more above.
const TOLERANCE = 15;

async function alphaRows(desktop, id) {
  const out = await desktop.x("/usr/bin/python3", xWindow, "alpha", id);
  const [, ...rows] = out.trim().split("\n");
  return rows.map((row) => row.match(/../g).map((hex) => parseInt(hex, 16)));
}

async function alphaAt(desktop, id, points) {
  const rows = await alphaRows(desktop, id);
  return points.map(([x, y]) => rows[y]?.[x] ?? -1);
}

// The capsule has the width it is heading for and nothing on it moves any more.
async function waitForCapsuleAtRest(desktop, id, { width, windowHeight, what }) {
  await waitFor(async () => (await desktop.geometry(id)).height === windowHeight, { what: `${what}: the window` });
  await waitFor(
    () =>
      desktop.probe(
        "main",
        `(() => { const c = document.getElementById('capsulon-capsule');
           return getComputedStyle(c).width === '${width}px' && c.getAnimations().length === 0; })()`,
      ),
    { what: `${what}: the capsule ${width} px wide and still` },
  );
}

// The last frame reaches the window a little after the page came to rest: read until
// every point is within the tolerance of `expected`, or give up and return the last reading.
async function settledAlpha(desktop, id, points, expected) {
  const deadline = Date.now() + 30000;
  let reading;
  do {
    reading = await alphaAt(desktop, id, points);
    if (reading.every((alpha, i) => Math.abs(alpha - expected[i]) <= TOLERANCE)) break;
    await sleep(250);
  } while (Date.now() < deadline);
  return reading;
}

function describe(points, before, after) {
  return points.map(([x, y], i) => `(${x},${y}) ${before[i]} → ${after[i]}`).join(", ");
}

test("four hover unfold/fold cycles leave the shadow beside the folded capsule as it was", async (t) => {
  const { desktop, id } = await startCapsule(t);
  const rest = { width: 140, windowHeight: 60 };
  await waitForCapsuleAtRest(desktop, id, { ...rest, what: "after start" });
  // The folded capsule spans x 100…240 and y 5…55 of the 340 × 60 window: just
  // outside each end, and under the middle of its bottom edge, only its shadow is drawn.
  const points = [
    [96, 30], [98, 30], [99, 30],
    [240, 30], [241, 30], [243, 30],
    [170, 56], [170, 58],
  ];
  await waitFor(async () => (await alphaAt(desktop, id, [[170, 30]]))[0] === 255, { what: "the capsule drawn" });
  const fresh = await settledAlpha(desktop, id, points, await alphaAt(desktop, id, points));

  for (let cycle = 1; cycle <= 4; cycle++) {
    await desktop.x("xdotool", "mousemove", "960", "2");
    await waitForCapsuleAtRest(desktop, id, { width: 330, windowHeight: 84, what: `unfold ${cycle}` });
    await desktop.x("xdotool", "mousemove", "960", "400");
    await waitForCapsuleAtRest(desktop, id, { ...rest, what: `fold ${cycle}` });
  }
  const after = await settledAlpha(desktop, id, points, fresh);
  assert.ok(
    after.every((alpha, i) => Math.abs(alpha - fresh[i]) <= TOLERANCE),
    `alpha beside the folded capsule, fresh → after four hover cycles: ${describe(points, fresh, after)}`,
  );
});

test("going from the lyric view back to the time view leaves nothing of the wide capsule", async (t) => {
  const { desktop, id } = await startCapsule(t);
  await desktop.x("xdotool", "mousemove", "960", "30");
  await waitForCapsuleAtRest(desktop, id, { width: 140, windowHeight: 60, what: "after start" });
  // The lyric view's capsule spans x 10…330; the time view's only 100…240.
  const points = [
    [6, 30], [9, 30], [20, 30], [50, 30], [80, 30], [95, 30],
    [245, 30], [280, 30], [320, 30], [331, 30], [334, 30],
    [30, 57], [300, 57],
  ];
  await waitFor(async () => (await alphaAt(desktop, id, [[170, 30]]))[0] === 255, { what: "the capsule drawn" });
  const before = await settledAlpha(desktop, id, points, await alphaAt(desktop, id, points));

  // A playing track with a lyric line: the page turns to the lyric view with its turning disc.
  for (const [event, payload] of [
    ["playback-state", true],
    ["lyric-update", { title: "晴天", artist: "周杰伦", text: "故事的小黄花", position_ms: 1000, duration_ms: 269000 }],
    ["media-thumbnail", { thumbnail: TURNING_COVER }],
  ]) {
    const reply = await desktop.pageCall("main", "plugin:event|emit", { event, payload });
    assert.ok("ok" in reply, `emit refused: ${JSON.stringify(reply)}`);
  }
  await waitFor(
    () => desktop.probe("main", "getComputedStyle(document.getElementById('lyric-area')).display !== 'none'"),
    { what: "the lyric view" },
  );
  await waitFor(
    () => desktop.probe("main", "getComputedStyle(document.getElementById('capsulon-capsule')).width === '320px'"),
    { what: "the wide capsule" },
  );
  await waitFor(async () => (await alphaAt(desktop, id, [[50, 30]]))[0] === 255, { what: "the wide capsule drawn" });

  // A double click on the capsule cycles to the next view: time.
  await desktop.x("xdotool", "click", "--repeat", "2", "--delay", "60", "1");
  await waitFor(
    () => desktop.probe("main", "getComputedStyle(document.getElementById('lyric-area')).display === 'none'"),
    { what: "the time view" },
  );
  await waitForCapsuleAtRest(desktop, id, { width: 140, windowHeight: 60, what: "back in the time view" });
  const after = await settledAlpha(desktop, id, points, before);
  assert.ok(
    after.every((alpha, i) => Math.abs(alpha - before[i]) <= TOLERANCE),
    `alpha where only the wide capsule reached, before the lyric view → after it: ${describe(points, before, after)}`,
  );
});

// Every snapshot of the window while it is minimised: size, place and its own pixels,
// taken together (tests/e2e/x_window.py frames).
async function recordFrames(t, desktop, id) {
  const recorder = spawn("/usr/bin/python3", [xWindow, "frames", id], {
    env: desktop.env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  t.after(() => recorder.kill("SIGKILL"));
  let log = "";
  recorder.stdout.on("data", (chunk) => (log += chunk.toString()));
  await waitFor(() => log.includes("ready"), { what: "the frame recorder" });
  return {
    stop() {
      recorder.kill("SIGTERM");
      return log
        .split("\n")
        .filter((line) => line.startsWith("frame "))
        .map((line) => {
          const [, ms, x, y, width, height, ...box] = line.split(" ");
          const [left, top, right, bottom] = box.map(Number);
          return { ms: +ms, x: +x, y: +y, width: +width, height: +height, box: box[0] === "-" ? null : { left, top, right, bottom } };
        });
    },
  };
}

// Minimises from the context menu and restores from the bar, recording every snapshot of
// the window.
async function minimiseRecorded(t) {
  const { desktop, id } = await startCapsule(t);
  await desktop.x("xdotool", "mousemove", "960", "30");
  await waitForCapsuleAtRest(desktop, id, { width: 140, windowHeight: 60, what: "after start" });
  await waitFor(async () => (await alphaAt(desktop, id, [[170, 30]]))[0] === 255, { what: "the capsule drawn" });
  const recording = await recordFrames(t, desktop, id);

  // "收起" is the menu's first item.
  await desktop.openContextMenu(id);
  await desktop.x("xdotool", "key", "Down", "Return");
  await waitFor(async () => (await desktop.geometry(id)).width === 70, { what: "the minimised window" });
  await waitFor(
    () => desktop.probe("main", "document.getElementById('capsulon-capsule').getAnimations().length === 0"),
    { what: "the capsule at rest" },
  );
  await waitFor(async () => (await alphaAt(desktop, id, [[35, 6]]))[0] >= 200, { what: "the bar drawn" });

  // A click on the bar restores the capsule; given by the page, as the pointer over the bar
  // would widen it to the window's edges and over the top strip would unfold the capsule.
  await desktop.probe("main", "document.getElementById('collapsed-indicator').click(), true");
  await waitForCapsuleAtRest(desktop, id, { width: 140, windowHeight: 60, what: "restored" });
  await waitFor(async () => (await alphaAt(desktop, id, [[170, 30]]))[0] === 255, { what: "the capsule drawn again" });
  const frames = recording.stop();
  assert.ok(frames.length > 20, `snapshots taken: ${frames.length}`);
  return frames;
}

// Snapshots whose drawing is off the window's centre or cut by its edges.
function offCentre(frames) {
  return frames
    .filter((frame) => frame.box)
    .filter(({ width, box }) => Math.abs((box.left + box.right) / 2 - width / 2) > 1 || box.left === 0 || box.right === width)
    .map(({ ms, width, height, box }) => `${ms.toFixed(0)} ms ${width}×${height}: ${box.left}…${box.right}`);
}

test("a capsule part-way through minimising is drawn at its shrunk size, centred, with no full pill behind it", async (t) => {
  const { desktop, id } = await startCapsule(t);
  await desktop.x("xdotool", "mousemove", "960", "30");
  await waitForCapsuleAtRest(desktop, id, { width: 140, windowHeight: 60, what: "after start" });
  await waitFor(async () => (await alphaAt(desktop, id, [[170, 30]]))[0] === 255, { what: "the capsule drawn" });
  // The minimising look, held a fifth of the way in (still opaque enough to see), so
  // that a slow machine draws it too.
  await desktop.probe(
    "main",
    `(() => { const c = document.getElementById('capsulon-capsule');
       c.classList.add('minimizing');
       for (const a of c.getAnimations()) { a.pause(); a.currentTime = 60; }
       return true; })()`,
  );
  let box = null;
  const deadline = Date.now() + 8000;
  do {
    const rows = await alphaRows(desktop, id);
    const opaque = rows.flatMap((row, y) => row.flatMap((alpha, x) => (alpha >= 128 ? [[x, y]] : [])));
    const xs = opaque.map(([x]) => x);
    box = xs.length ? { left: Math.min(...xs), right: Math.max(...xs) + 1 } : null;
    if (box && box.right - box.left < 130) break;
    await sleep(250);
  } while (Date.now() < deadline);
  assert.ok(box, "the shrinking capsule is drawn");
  const width = box.right - box.left;
  assert.ok(width > 10 && width < 130, `drawn ${box.left}…${box.right}: the shrunk capsule, not the full pill`);
  assert.ok(Math.abs((box.left + box.right) / 2 - 170) <= 1, `drawn ${box.left}…${box.right}: centred in the window`);
});

test("minimising goes capsule → bar and restoring back, and no snapshot shows the page drawn for another size", async (t) => {
  const frames = await minimiseRecorded(t);
  const faults = offCentre(frames);
  assert.deepEqual(faults.slice(0, 8), [], `${faults.length} of ${frames.length} snapshots off centre or cut`);
  // What each snapshot shows, runs of one kind taken as one. How many frames of the shrinking
  // itself a loaded machine draws is up to its timing; that it is drawn shrunk and centred
  // is the test above. The bar shows in the wide window before it narrows and after it
  // widens (a thin box at the top), as the window changes size in one step; the narrow
  // window is left without it before it widens. Restoring ends at
  // 340 × 84, and the page then asks for the folded capsule's 340 × 60: only that is the
  // window at rest, and its steps last until then.
  const barOnly = (box) => box && box.bottom <= 20 && box.right - box.left <= 90;
  const phase = ({ width, height, box }) =>
    (width === 70 && box) || barOnly(box)
      ? "bar"
      : width === 340 && height === 60
        ? box ? "capsule" : "faded"
        : "steps";
  const changes = frames.filter((frame, i) => i === 0 || phase(frame) !== phase(frames[i - 1]));
  const shown = changes.map(
    ({ ms, width, height, box }) =>
      `${ms.toFixed(0)} ms ${width}×${height} ${box ? `${box.left}…${box.right}, ${box.top}…${box.bottom}` : "-"}`,
  );
  assert.match(
    changes.map(phase).join(" "),
    /^capsule ((faded|steps) )*bar ((faded|steps|bar) )*capsule$/,
    `where the snapshots change: ${shown.join("; ")}`,
  );
  const shrunk = frames.filter(({ width, box }) => width === 340 && box && box.right - box.left < 130).length;
  t.diagnostic(`${frames.length} snapshots, ${shrunk} of the capsule part-way shrunk`);
});
