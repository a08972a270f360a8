// The real program on a private desktop: where the capsule appears, its tray,
// and how it ends.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdir } from "node:fs/promises";
import path from "node:path";
import { startDesktop, waitFor, sleep } from "./desktop.mjs";

async function capsuleWindow(desktop) {
  return waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule window" });
}

async function capsuleAtTopCentre(t, screen, expectedX) {
  const desktop = await startDesktop(screen);
  t.after(() => desktop.stop());
  await desktop.startProgram();
  const id = await capsuleWindow(desktop);
  const geometry = await waitFor(
    async () => {
      const g = await desktop.geometry(id);
      return g.x === expectedX ? g : null;
    },
    { what: `the capsule at x ${expectedX}` },
  );
  assert.deepEqual(geometry, { x: expectedX, y: 0, width: 340, height: 84 });
  return desktop;
}

test("the capsule appears once, at the top centre, 340 × 84", async (t) => {
  const desktop = await capsuleAtTopCentre(t, { width: 1920, height: 1080 }, 790);
  // A search can come back empty while other windows come and go under a loaded server.
  const named = await waitFor(
    async () => {
      const ids = await desktop.windowsNamed("Capsulon");
      return ids.length > 0 ? ids : null;
    },
    { what: "the capsule window by its name" },
  );
  assert.equal(named.length, 1);
  assert.deepEqual(await desktop.windowsNamed("Capsulon - 设置"), []);
  // The page has painted the capsule (dark, below its clock).
  await waitFor(
    async () => {
      const pixel = await desktop.pixel(960, 51);
      return [0, 2, 4].reduce((sum, i) => sum + parseInt(pixel.slice(i, i + 2), 16), 0) < 150;
    },
    { what: "the capsule drawn" },
  );
  await desktop.screenshot("desktop-startup.png");
});

test("on a wider screen the capsule centres on it", async (t) => {
  await capsuleAtTopCentre(t, { width: 2560, height: 1440 }, 1110);
});

test("the tray menu offers settings and quit; quit ends with exit code 0", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const tray = await desktop.startTrayHost();
  const program = await desktop.startProgram();
  await capsuleWindow(desktop);
  await tray.waitForIcon();
  assert.deepEqual(await tray.labels(), ["设置", "退出"]);

  await tray.click("设置");
  await waitFor(async () => (await desktop.windowsNamed("Capsulon - 设置"))[0], { what: "the settings window" });
  await tray.click("设置");
  // Nothing to wait for when all goes well: a second window would show within this pause.
  await sleep(500);
  assert.equal((await desktop.windowsNamed("Capsulon - 设置")).length, 1, "one settings window at most");

  await tray.click("退出");
  const ended = await Promise.race([program.exited, sleep(60000).then(() => null)]);
  assert.ok(ended, "the program ended after quit");
  assert.deepEqual(ended, { code: 0, signal: null });
  const left = await readdir(path.join(desktop.env.XDG_RUNTIME_DIR, "capsulon")).catch(() => []);
  assert.deepEqual(left, [], "the tray's icon file went with the program");
});
