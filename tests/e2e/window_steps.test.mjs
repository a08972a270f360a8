// Every step of the capsule window's animated resizes, as the window manager carries them
// out: the AI panel opening and closing and the hover unfolding and folding keep the window
// centred on the screen at every configure of its frame, so no step moves before it
// resizes. How far from the centre the page's own drawing strays meanwhile is reported.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { sleep, startDesktop, waitFor } from "./desktop.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const xWindow = path.join(here, "x_window.py");
const SCREEN_CENTRE = 960;

let desktop;
let id;
const page = (script) => desktop.probe("main", script);
// The window stands at `rect` (the fields given) and the page is done with it: the capsule's
// own size transitions have ended, it is unfolded or not as `expanded` says (when given) and
// the page sends its height again.
const settledAt = (rect, what, expanded) =>
  waitFor(
    async () => {
      const seen = {
        window: await desktop.geometry(id),
        ...(await page(`(() => { const capsule = document.getElementById('capsulon-capsule');
          return { suppressed: window.capsuleShell.heightSyncSuppressed, classes: capsule.className,
            animations: capsule.getAnimations().map((a) => a.transitionProperty ?? a.animationName) }; })()`)),
      };
      const settled = Object.entries(rect).every(([key, value]) => seen.window[key] === value) &&
        !seen.suppressed && seen.animations.length === 0 &&
        (expanded === undefined || seen.classes.split(" ").includes("expanded") === expanded);
      if (!settled) throw new Error(JSON.stringify(seen)); // shown if it never settles
      return true;
    },
    { what },
  );

before(async () => {
  desktop = await startDesktop({ width: 1920, height: 1080 });
  await desktop.writeSettings({ ai_api_url: "http://127.0.0.1:9/v1", ai_api_key: "sk-e2e", ai_model: "e2e-model" });
  await desktop.x("xdotool", "mousemove", "960", "600");
  await desktop.startProbe();
  id = await waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule" });
  await waitFor(async () => (await desktop.geometry(id)).x === 790, { what: "the capsule placed" });
  await waitFor(() => page("window.capsuleShell.aiEnabled === true"), { what: "the AI view to be offered" });
});

after(async () => {
  await desktop?.stop();
});

// Runs `command` of x_window.py on the capsule until `steps` are done; resolves with its
// output's lines, split into words.
async function capture(t, command, steps) {
  const recorder = spawn("/usr/bin/python3", [xWindow, command, id], { env: desktop.env, stdio: ["ignore", "pipe", "ignore"] });
  t.after(() => recorder.kill("SIGKILL"));
  let log = "";
  recorder.stdout.on("data", (chunk) => (log += chunk.toString()));
  await waitFor(() => log.includes("ready"), { what: `the ${command} recorder` });
  await steps();
  recorder.kill("SIGKILL");
  return log.split("\n").map((line) => line.split(" "));
}

// The frame's configures, and snapshots of the window's place and pixels, while `steps` run.
async function record(t, steps) {
  let snapshots;
  const configureLines = await capture(t, "configures", async () => {
    snapshots = await capture(t, "frames", steps);
  });
  const configures = configureLines
    .filter(([kind]) => kind === "frame")
    .map(([, , x, y, width, height]) => ({ x: +x, y: +y, width: +width, height: +height }));
  // "frame MS X Y WIDTH HEIGHT LEFT TOP RIGHT BOTTOM", RIGHT exclusive; "-" when nothing is drawn.
  const drawn = snapshots
    .filter(([kind, , , , , , left]) => kind === "frame" && left !== undefined && left !== "-")
    .map(([, at, x, , width, , left, , right]) => ({ at: +at, x: +x, width: +width, centre: +x + (+left + +right) / 2 }));
  return { configures, drawn };
}

function assertCentred(t, { configures, drawn }, what) {
  const offCentre = configures.filter((c) => Math.abs(c.x + c.width / 2 - SCREEN_CENTRE) > 1);
  assert.deepEqual(offCentre.slice(0, 10), [], `${what}: ${offCentre.length} of ${configures.length} configures off centre`);
  const strays = drawn.map((d) => Math.abs(d.centre - SCREEN_CENTRE));
  t.diagnostic(`${what}: ${configures.length} configures; ${drawn.length} looks at the drawing, ` +
    `its centre at most ${Math.max(0, ...strays)} px off, more than 1 px off in ${strays.filter((s) => s > 1).length}`);
}

// For the next two seconds the page's own timed hold-off of its height requests ends at
// once, as it can on a busy machine before the window's animation is over.
const holdOffEndsEarly = () =>
  page(`(() => { const until = Date.now() + 2000;
    const timer = setInterval(() => { window.capsuleShell.heightSyncSuppressed = false;
      if (Date.now() > until) clearInterval(timer); }, 2);
    return true; })()`);

test("the AI panel opens and closes around the screen's centre at every configure", async (t) => {
  const seen = await record(t, async () => {
    await holdOffEndsEarly();
    await page(`(() => { window.capsuleShell.setView('agent', false);
      document.getElementById('capsulon-capsule').click(); return true; })()`);
    await settledAt({ x: 700, y: 0, width: 520, height: 550 }, "the open panel");
    await holdOffEndsEarly();
    await page("document.getElementById('agent-model-name').click(), true");
    await settledAt({ x: 790, y: 0, width: 340 }, "the closed panel");
  });
  const widths = new Set(seen.configures.map((c) => c.width));
  // The window takes the panel's size in one step and gives it up in one.
  assert.ok(widths.has(520) && widths.has(340), `the changes were recorded: ${[...widths]}`);
  assertCentred(t, seen, "AI panel");
  await page("window.capsuleShell.setView('time', false), true");
});

test("the hover unfolds and folds the capsule around the screen's centre at every configure", async (t) => {
  const seen = await record(t, async () => {
    await desktop.x("xdotool", "mousemove", "960", "4");
    await settledAt({ x: 790, width: 340, height: 84 }, "the unfolded capsule", true);
    await desktop.x("xdotool", "mousemove", "960", "400");
    await settledAt({ x: 790, width: 340, height: 60 }, "the folded capsule", false);
  });
  // One step up before the capsule grows, one down once it has folded.
  const heights = new Set(seen.configures.map((c) => c.height));
  assert.ok(heights.has(84) && heights.has(60), `the changes were recorded: ${[...heights]}`);
  assertCentred(t, seen, "hover");
});

// Minimised from the context menu and restored with a click on the bar, the pointer leaving
// at once, as the window starts to grow, or 0.2 s later: the capsule may unfold while the
// window grows and fold as the pointer goes, and each time the window comes back to the top
// centre, taking clicks under the screen's centre.
test("a restore ends at the top centre however soon the pointer leaves the bar", async (t) => {
  const leaving = {
    "at once": async () => {},
    "as the window grows": () =>
      waitFor(async () => (await desktop.geometry(id)).width > 70, { interval: 5, what: "the window growing" }),
    "0.2 s later": () => sleep(200),
  };
  for (const [when, wait] of Object.entries(leaving)) {
    await desktop.openContextMenu(id);
    await desktop.x("xdotool", "key", "Down", "Return"); // "收起"
    await settledAt({ x: 925, y: 0, width: 70, height: 12 }, `minimised (${when})`);
    await desktop.pointAtCapsule(id, 960, 6);
    await desktop.x("xdotool", "click", "1");
    await wait();
    await desktop.x("xdotool", "mousemove", "960", "400");
    await settledAt({ width: 340, height: 60 }, `restored and folded (${when})`, false);
    assert.deepEqual(await desktop.geometry(id), { x: 790, y: 0, width: 340, height: 60 }, `the window at rest, pointer leaving ${when}`);
    await desktop.pointAtCapsule(id);
    t.diagnostic(`leaving ${when}: back at x 790`);
  }
});
