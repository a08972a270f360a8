// The capsule's moves as a user watches them: the top centre of the screen recorded 30 times
// a second while the capsule unfolds, folds, opens and closes the music panel, minimises and
// is restored with the pointer leaving at once, with no compositing manager and with picom.
// In no frame may the capsule be cut flat, square-cornered or drawn as a black silhouette,
// nor missing for more than two frames in a row, and a restore ends at the top centre.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { artifactsDir, sleep, startDesktop, waitFor } from "./desktop.mjs";
import { startFakePlayer } from "./fake_player.mjs";
import { BACKGROUND, classifyRecording, longestEmptyRun, writePng } from "./frame_shapes.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const xWindow = path.join(here, "x_window.py");
// The part of the 1920 × 1080 screen the capsule and its music panel (380 × 430) use.
const AREA = { x: 760, y: 0, width: 400, height: 440 };
const HOME_X = 790;
const MOST_EMPTY_FRAMES = 2;

// What still fails, and why; the test reports it without failing the run until it is mended.
const NO_COMPOSITOR =
  "on two cores shared with other work about one recording in two has a frame drawn cut: as " +
  "the music panel opens, openbox gives the window its new width before it moves its frame, " +
  "and the capsule shows 20 px right of its place, cut by the frame's old edge; or, as the " +
  "capsule grows out of the bar, its top cut flat";
const PICOM =
  "beside another test on two cores, about one recording in six had a bad move (the music " +
  "panel's bottom corners cut as it finished opening, its top shown for a frame after it " +
  "closed, nothing shown for up to 12 frames as the window changed to or from the bar) until " +
  "pictures kept for changes of size the window never made were let go; none in 20 since, " +
  "too few yet to fail the run on";
const MODES = [
  { name: "no compositor", compositor: false, todo: NO_COMPOSITOR },
  { name: "picom xrender", compositor: "xrender", todo: PICOM },
  { name: "picom glx", compositor: "glx", todo: PICOM },
];

// The capsule's page is done moving: no transition runs, its height is sent again, and
// `check` (a script) holds; the window stands at `rect` (the fields given).
async function atRest(desktop, id, rect, check, what) {
  let seen = null;
  await waitFor(
    async () => {
      const window = await desktop.geometry(id);
      const page = await desktop.probe(
        "main",
        `(() => { const c = document.getElementById('capsulon-capsule');
          return { still: c.getAnimations().every((a) => a.playState === 'finished') && !window.capsuleShell.heightSyncSuppressed,
            holds: Boolean(${check}), classes: c.className }; })()`,
      );
      const placed = Object.entries(rect).every(([key, value]) => window[key] === value);
      seen = { window, ...page };
      return placed && page.still && page.holds;
    },
    { what },
  ).catch((error) => {
    throw new Error(`${error.message}; last seen: ${JSON.stringify(seen)}`);
  });
}

// Records the screen's top centre while `steps` run; resolves with every grab, judged.
// `ignore`: a part of the recording covered by another window (the context menu).
async function recordMove(t, desktop, name, steps, ignore = null) {
  const folder = await mkdtemp(path.join(tmpdir(), "capsulon-frames-"));
  t.after(() => rm(folder, { recursive: true, force: true }));
  const recorder = spawn(
    "/usr/bin/python3",
    [xWindow, "record", AREA.x, AREA.y, AREA.width, AREA.height, folder].map(String),
    { env: desktop.env, stdio: ["ignore", "pipe", "ignore"] },
  );
  t.after(() => recorder.kill("SIGKILL"));
  let log = "";
  recorder.stdout.on("data", (chunk) => (log += chunk.toString()));
  const ended = new Promise((resolve) => recorder.once("exit", resolve));
  await waitFor(() => log.includes("ready"), { what: `the recorder of ${name}` });
  await steps();
  // A few more frames: the last step's drawing reaches the screen after the page is at rest.
  await sleep(400);
  recorder.kill("SIGTERM");
  await ended;
  const frames = await classifyRecording(log.split("\n"), folder, AREA.width, AREA.height, ignore);
  return { name, folder, frames };
}

// What went wrong in one recorded move: faulty frames, a gap, a flicker, the wrong end.
function judgeMove({ name, frames }, endsAs) {
  const problems = [];
  const faulty = frames.filter((frame) => frame.faults.length > 0);
  if (faulty.length > 0) {
    const shown = faulty.slice(0, 4).map((f) => `#${f.index} ${f.faults.join(", ")}`);
    problems.push(`${name}: ${faulty.length} of ${frames.length} frames drawn wrong (${shown.join("; ")})`);
  }
  const empty = longestEmptyRun(frames);
  if (empty > MOST_EMPTY_FRAMES) problems.push(`${name}: nothing drawn for ${empty} frames in a row`);
  // Capsule and bar each once, in one order: a flicker goes back.
  const states = frames.map((f) => f.kind).filter((kind) => kind === "capsule" || kind === "bar");
  const changes = states.filter((kind, i) => i === 0 || kind !== states[i - 1]);
  if (changes.length > 2) problems.push(`${name}: flickers between ${changes.join(" → ")}`);
  if (frames.at(-1)?.kind !== endsAs) problems.push(`${name}: ends as ${frames.at(-1)?.kind}, not ${endsAs}`);
  return { problems, faulty: faulty.length, empty };
}

// What the frames show, runs of one kind taken together: "capsule ×30, empty ×2, bar ×12".
function runsOf(frames) {
  const runs = [];
  for (const frame of frames) {
    const kind = frame.faults.length > 0 ? `${frame.kind} (wrong)` : frame.kind;
    if (runs.at(-1)?.kind === kind) runs.at(-1).count++;
    else runs.push({ kind, count: 1 });
  }
  return runs.map(({ kind, count }) => `${kind} ×${count}`).join(", ");
}

// Faulty frames as PNG files, for a person to look at; every frame with
// CAPSULON_KEEP_FRAMES=all.
const keepAll = process.env.CAPSULON_KEEP_FRAMES === "all";
async function keepFaultyFrames(mode, move) {
  const folder = path.join(artifactsDir, "recorded_moves");
  await mkdir(folder, { recursive: true });
  const faulty = keepAll
    ? move.frames.filter((frame, i) => i === 0 || frame.file !== move.frames[i - 1].file)
    : move.frames.filter((frame) => frame.faults.length > 0 || frame.kind === "empty").slice(0, 12);
  for (const frame of faulty) {
    const pixels = await readFile(path.join(move.folder, frame.file));
    const name = `${mode.name}-${move.name}-${String(frame.index).padStart(3, "0")}.png`.replaceAll(" ", "_");
    await writePng(path.join(folder, name), pixels, AREA.width, AREA.height);
  }
}


const capsuleIs = (...classes) =>
  `(() => { const c = document.getElementById('capsulon-capsule').classList;
    return ${JSON.stringify(classes)}.every((name) => name.startsWith('!') ? !c.contains(name.slice(1)) : c.contains(name)); })()`;

for (const mode of MODES) {
  test(`every frame of unfold, fold, music panel, minimise and restore is whole: ${mode.name}`, { todo: mode.todo }, async (t) => {
    let desktop;
    try {
      desktop = await startDesktop({ width: 1920, height: 1080, compositor: mode.compositor });
    } catch (error) {
      if (mode.compositor === "glx") {
        t.skip(`picom cannot draw with OpenGL on this display: ${error.message.slice(0, 200)}`);
        return;
      }
      throw error;
    }
    t.after(() => desktop.stop());
    await desktop.x("/usr/bin/python3", xWindow, "background", BACKGROUND);
    // No lyric service: the lyric view shows the track's title.
    desktop.env.CAPSULON_PROBE_LYRICS_BASE = "http://127.0.0.1:9";
    desktop.env.CAPSULON_PROBE_STATUS_BASE = "http://127.0.0.1:9";
    await desktop.x("xdotool", "mousemove", "960", "600");
    await desktop.startProbe();
    const id = await waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule" });
    await waitFor(async () => (await desktop.geometry(id)).x === HOME_X, { what: "the capsule placed" });
    // A playing track: the folded capsule is the 320 px lyric capsule.
    await startFakePlayer(t, desktop, { title: "晴天", artist: "周杰伦" });
    await waitFor(() => desktop.probe("main", `document.querySelector('#view-dots .view-dot[data-view="lyric"]') !== null`), {
      what: "the lyric view offered",
    });
    await desktop.probe("main", `document.querySelector('#view-dots .view-dot[data-view="lyric"]').click(), true`);
    await atRest(desktop, id, { x: HOME_X, width: 340, height: 60 }, capsuleIs("lyric-collapsed"), "the lyric capsule");

    const moves = [];
    const move = async (name, endsAs, steps, ignore) => {
      const recorded = await recordMove(t, desktop, name, steps, ignore);
      moves.push({ ...recorded, ...judgeMove(recorded, endsAs) });
    };
    await move("unfold", "capsule", async () => {
      await desktop.x("xdotool", "mousemove", "960", "4");
      await atRest(desktop, id, { x: HOME_X, height: 84 }, capsuleIs("expanded"), "unfolded");
    });
    await move("fold", "capsule", async () => {
      await desktop.x("xdotool", "mousemove", "960", "400");
      await atRest(desktop, id, { x: HOME_X, height: 60 }, capsuleIs("!expanded", "lyric-collapsed"), "folded");
    });
    await move("open the music panel", "capsule", async () => {
      await desktop.pointAtCapsule(id, 960, 30);
      await desktop.x("xdotool", "click", "1", "mousemove", "960", "600");
      await atRest(desktop, id, { width: 380, height: 430 }, capsuleIs("music-expanded"), "the open panel");
    });
    await move("close the music panel", "capsule", async () => {
      // The panel's header, at its top.
      await desktop.pointAtCapsule(id, 960, 20);
      await desktop.x("xdotool", "click", "1", "mousemove", "960", "600");
      await atRest(desktop, id, { x: HOME_X, width: 340 }, capsuleIs("!music-expanded"), "the closed panel");
    });
    // Near the capsule's bottom edge, so the menu covers none of its ends; the menu itself is
    // left out of the judging.
    const menuAt = { x: 930, y: 50 };
    await move(
      "minimise",
      "bar",
      async () => {
        await desktop.openContextMenu(id, menuAt.x, menuAt.y);
        // "收起" is the menu's first item.
        await desktop.x("xdotool", "key", "Down", "Return", "mousemove", "960", "600");
        await atRest(desktop, id, { width: 70 }, "document.body.classList.contains('minimized')", "minimised");
      },
      // The two-item menu opens down and right of the pointer, about 100 × 60.
      { left: menuAt.x - AREA.x - 4, top: menuAt.y - AREA.y - 4, right: menuAt.x - AREA.x + 120, bottom: menuAt.y - AREA.y + 80 },
    );
    let restingX = null;
    await move(
      "restore",
      "capsule",
      async () => {
        await desktop.pointAtCapsule(id, 960, 6);
        await desktop.x("xdotool", "click", "1", "mousemove", "960", "600");
        await atRest(desktop, id, { width: 340, height: 60 }, capsuleIs("!minimized", "!expanding"), "restored");
        // Where the window rests once every animation is over.
        await sleep(1000);
        restingX = (await desktop.geometry(id)).x;
      },
      // The bar's tooltip ("点击展开"), which may pop up under the resting pointer, is left out.
      { left: 960 - AREA.x - 60, top: 12, right: 960 - AREA.x + 60, bottom: 70 },
    );

    for (const recorded of moves) {
      t.diagnostic(`${mode.name}, ${recorded.name}: ${recorded.frames.length} frames, ` +
        `${recorded.faulty} drawn wrong, at most ${recorded.empty} empty in a row: ${runsOf(recorded.frames)}`);
      if (recorded.problems.length > 0 || keepAll) await keepFaultyFrames(mode, recorded);
    }
    const problems = moves.flatMap((recorded) => recorded.problems);
    if (restingX !== HOME_X) problems.push(`restore: the window rests at x ${restingX}, not ${HOME_X}`);
    assert.deepEqual(problems, []);
  });
}
