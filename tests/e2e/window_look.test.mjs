// The capsule window as the X server holds it: its own pixels after start, in the
// lyric view and after the music panel closes, every configure of its frame while
// it is minimised, restored and opens and closes a panel, its right-click menu and
// the class it names itself by.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { startCapsule, waitFor, sleep, TURNING_COVER } from "./desktop.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const xWindow = path.join(here, "x_window.py");
const SCREEN_CENTRE = 960;

// A track as the media loop announces it, sent through the page's own bridge.
async function announceTrack(desktop) {
  const reply = await desktop.pageCall("main", "plugin:event|emit", {
    event: "lyric-update",
    payload: { title: "晴天", artist: "周杰伦", text: null, position_ms: 1000, duration_ms: 269000 },
  });
  assert.ok("ok" in reply, `emit refused: ${JSON.stringify(reply)}`);
  await waitFor(
    async () => (await desktop.probe("main", "getComputedStyle(document.getElementById('lyric-area')).display")) !== "none",
    { what: "the lyric view" },
  );
  // The disc turns only with a cover on it.
  const cover = await desktop.pageCall("main", "plugin:event|emit", {
    event: "media-thumbnail",
    payload: { thumbnail: TURNING_COVER },
  });
  assert.ok("ok" in cover, `emit refused: ${JSON.stringify(cover)}`);
  await waitFor(
    async () => (await desktop.probe("main", "document.getElementById('vinyl-disc').className")).includes("has-cover"),
    { what: "the cover on the disc" },
  );
}

// The window's alpha channel, rows of numbers.
async function alphaRows(desktop, id) {
  const out = await desktop.x("/usr/bin/python3", xWindow, "alpha", id);
  const [, ...rows] = out.trim().split("\n");
  return rows.map((row) => row.match(/../g).map((hex) => parseInt(hex, 16)));
}

// Pixels whose alpha differs from their mirror image across the window's
// vertical centre line by more than antialiasing explains: a fresh paint draws
// the two rounded ends up to about 15 levels apart; a stale or twice-drawn end
// differs by a hundred and more.
function asymmetry(rows) {
  const width = rows[0].length;
  const faults = [];
  rows.forEach((row, y) => {
    for (let x = 0; x < width / 2; x++) {
      const mirror = row[width - 1 - x];
      if (Math.abs(row[x] - mirror) > 32) faults.push(`(${x},${y}) ${row[x]} vs ${mirror}`);
    }
  });
  return faults;
}

async function assertEndsMirrored(desktop, id, when) {
  // Several clock ticks: a fault that builds up with each repaint shows by then.
  await sleep(3500);
  const rows = await alphaRows(desktop, id);
  const opaque = rows.flat().filter((a) => a === 255).length;
  assert.ok(opaque > 1000, `${when}: the capsule is drawn`);
  const faults = asymmetry(rows);
  assert.deepEqual(faults.slice(0, 12), [], `${when}: ${faults.length} pixels differ from their mirror image`);
}

async function clickCapsule(desktop, id) {
  await desktop.pointAtCapsule(id);
  await desktop.x("xdotool", "click", "1");
}

test("the capsule's two ends are mirror images after start, while the clock ticks", async (t) => {
  const { desktop, id } = await startCapsule(t);
  await assertEndsMirrored(desktop, id, "after start");
});

test("the capsule's two ends stay mirror images in the lyric view and after the music panel opens and closes", async (t) => {
  const { desktop, id } = await startCapsule(t);
  await sleep(1000);
  // The turning disc sits next to the left end and repaints on every frame.
  await announceTrack(desktop);
  await assertEndsMirrored(desktop, id, "in the lyric view");
  await clickCapsule(desktop, id);
  await waitFor(async () => (await desktop.geometry(id)).width === 380, { what: "the music panel's window" });
  await sleep(800);
  await clickCapsule(desktop, id);
  await waitFor(async () => (await desktop.geometry(id)).width === 340, { what: "the closed panel's window" });
  await assertEndsMirrored(desktop, id, "after the music panel closed");
});

test("the capsule stays centred on the screen in every configure of its window", async (t) => {
  const { desktop, id } = await startCapsule(t);
  await sleep(1000);
  const recorder = spawn("/usr/bin/python3", [xWindow, "configures", id], {
    env: desktop.env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  t.after(() => recorder.kill("SIGKILL"));
  let log = "";
  recorder.stdout.on("data", (chunk) => (log += chunk.toString()));
  await waitFor(() => log.includes("ready"), { what: "the configure recorder" });

  // Minimise from the menu ("收起" is its first item) and restore from the bar.
  await desktop.openContextMenu(id);
  await desktop.x("xdotool", "key", "Down", "Return");
  await waitFor(async () => (await desktop.geometry(id)).width === 70, { what: "the minimised window" });
  await sleep(500);
  await desktop.pointAtCapsule(id, 960, 6);
  await desktop.x("xdotool", "click", "1");
  await waitFor(async () => (await desktop.geometry(id)).width === 340, { what: "the restored window" });
  await sleep(800);

  // The music panel opens and closes.
  await announceTrack(desktop);
  await clickCapsule(desktop, id);
  await waitFor(async () => (await desktop.geometry(id)).width === 380, { what: "the music panel's window" });
  await sleep(800);
  await clickCapsule(desktop, id);
  await waitFor(async () => (await desktop.geometry(id)).width === 340, { what: "the closed panel's window" });
  await sleep(1200);

  const frames = log
    .split("\n")
    .map((line) => line.split(" "))
    .filter((fields) => fields[0] === "frame" && fields[1] === "0")
    .map(([, , x, y, width, height]) => ({ x: +x, y: +y, width: +width, height: +height }));
  const widths = new Set(frames.map((frame) => frame.width));
  assert.ok(widths.has(70) && widths.has(380), `the animations were recorded: ${[...widths]}`);
  // Minimise, restore and the panel each change the window in one step or more.
  assert.ok(frames.length >= 4, `steps recorded: ${frames.length}`);
  const offCentre = frames.filter((frame) => Math.abs(frame.x + frame.width / 2 - SCREEN_CENTRE) > 1);
  assert.deepEqual(offCentre.slice(0, 10), [], `${offCentre.length} of ${frames.length} configures off centre`);
});

test("a right click opens the menu without a toolkit warning; the window names its desktop entry", async (t) => {
  const { desktop, id } = await startCapsule(t);
  await sleep(1000);
  // The menu is a window of its own that takes the pointer; Escape closes it.
  await desktop.openContextMenu(id);
  await desktop.x("xdotool", "key", "Escape");
  await sleep(800);
  assert.doesNotMatch(desktop.programOutput, /no trigger event/);

  const wmClass = await desktop.x("xprop", "-id", id, "WM_CLASS");
  assert.match(wmClass, /"com\.orvento\.capsulon"/);
});
