// The capsule on a real desktop: it lets clicks through where it is
// transparent, unfolds when the pointer reaches the top strip and folds when
// it leaves, and its right-click menu opens the settings.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { startDesktop, waitFor } from "./desktop.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);

function isDark(hex) {
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return r + g + b < 150;
}

async function startWithClickTarget(t, { compositor = true } = {}) {
  const desktop = await startDesktop({ width: 1920, height: 1080, compositor });
  t.after(() => desktop.stop());
  const target = spawn("/usr/bin/python3", [path.join(here, "click_target.py"), "1920"], {
    env: desktop.env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  t.after(() => target.kill("SIGKILL"));
  target.presses = [];
  let buffer = "";
  target.stdout.on("data", (chunk) => {
    buffer += chunk.toString();
    const lines = buffer.split("\n");
    buffer = lines.pop();
    for (const line of lines) if (line.startsWith("press ")) target.presses.push(line);
  });
  await waitFor(async () => (await desktop.windowsNamed("click-target"))[0], { what: "the click target" });
  await desktop.x("xdotool", "mousemove", "960", "600");
  // The probe build waits for the capsule page: by then the page hears the fold and unfold
  // events, which are not sent again to a page that starts listening late.
  await desktop.startProbe();
  const id = await waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule" });
  await waitFor(async () => (await desktop.geometry(id)).x === 790, { what: "the capsule placed" });
  return { desktop, target, id };
}

test("clicks reach the window beneath the capsule's transparent parts", async (t) => {
  const { desktop, target, id } = await startWithClickTarget(t);
  // Inside the window's rectangle, outside the folded capsule (140 wide, centred).
  await desktop.x("xdotool", "mousemove", "800", "60", "click", "1");
  await waitFor(() => target.presses.includes("press 1 800 60"), { what: "the click beneath" });
  // On the folded capsule itself: the capsule takes it.
  const before = target.presses.length;
  await desktop.pointAtCapsule(id, 960, 30);
  await desktop.x("xdotool", "click", "1");
  // A click that went through would reach the target before this later one beneath.
  await desktop.x("xdotool", "mousemove", "800", "60");
  await waitFor(async () => (await desktop.inputShape(id)).length === 0, { what: "the capsule to let clicks through" });
  await desktop.x("xdotool", "click", "1");
  await waitFor(() => target.presses.length > before, { what: "the second click beneath" });
  assert.deepEqual(target.presses.slice(before), ["press 1 800 60"], "the capsule let a click through");
});

test("the top strip unfolds the capsule and moving away folds it", async (t) => {
  const { desktop } = await startWithClickTarget(t);
  // Right of the folded capsule, inside the unfolded one.
  const probe = [1100, 40];
  assert.ok(!isDark(await desktop.pixel(...probe)), "folded: the probe shows what lies beneath");
  await desktop.screenshot("desktop-capsule-folded.png");

  await desktop.x("xdotool", "mousemove", "960", "2");
  await waitFor(async () => isDark(await desktop.pixel(...probe)), { what: "the capsule to unfold" });
  await desktop.screenshot("desktop-capsule-unfolded.png");

  await desktop.x("xdotool", "mousemove", "960", "400");
  await waitFor(async () => !isDark(await desktop.pixel(...probe)), { what: "the capsule to fold" });
});

test("the right-click menu's 设置 opens the settings window", async (t) => {
  const { desktop, id } = await startWithClickTarget(t);
  await desktop.openContextMenu(id);
  await desktop.screenshot("desktop-capsule-context-menu.png");
  // The menu opens at the pointer: "收起" first, "设置" second.
  await desktop.x("xdotool", "key", "Down", "Down", "Return");
  const settings = await waitFor(async () => (await desktop.windowsNamed("Capsulon - 设置"))[0], {
    what: "the settings window",
  });
  const geometry = await desktop.geometry(settings);
  assert.equal(geometry.width, 1000);
  assert.equal(geometry.height, 600);
});

test("without a compositing manager the window is cut to the capsule", async (t) => {
  const { desktop } = await startWithClickTarget(t, { compositor: false });
  const beside = [800, 60]; // in the window, beside the folded capsule
  await waitFor(async () => !isDark(await desktop.pixel(...beside)), { what: "the window cut to the capsule" });
  await waitFor(async () => isDark(await desktop.pixel(960, 51)), { what: "the capsule itself drawn (below its clock)" });
  await desktop.screenshot("desktop-no-compositor-folded.png");

  await desktop.x("xdotool", "mousemove", "960", "2");
  await waitFor(async () => isDark(await desktop.pixel(1100, 40)), { what: "the wider capsule" });
  // Outside the unfolded capsule's rounded corner, the window beneath still shows.
  assert.ok(!isDark(await desktop.pixel(796, 7)), "the rounded corner is cut");
  await desktop.screenshot("desktop-no-compositor-unfolded.png");
});
