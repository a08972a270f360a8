// The settings window on a real desktop: one window however it is opened, a
// saved indicator colour that reaches the capsule and the file on disk, and a
// file the user broke by hand meanwhile, kept aside by that save.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { startDesktop, waitFor, sleep } from "./desktop.mjs";

async function startWithTray(t) {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const tray = await desktop.startTrayHost();
  await desktop.startProbe();
  const capsule = await waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule" });
  await waitFor(async () => (await desktop.geometry(capsule)).x === 790, { what: "the capsule placed" });
  await tray.waitForIcon();
  return { desktop, capsule, clickTray: tray.click };
}

async function chooseFromContextMenu(desktop, capsule, downs) {
  await desktop.openContextMenu(capsule);
  await desktop.x("xdotool", "key", ...Array(downs).fill("Down"), "Return");
}

test("the tray and the context menu open one and the same settings window", async (t) => {
  const { desktop, capsule, clickTray } = await startWithTray(t);
  await clickTray("设置");
  const first = await waitFor(async () => (await desktop.windowsNamed("Capsulon - 设置"))[0], {
    what: "the settings window",
  });
  await chooseFromContextMenu(desktop, capsule, 2);
  // Nothing to wait for when all goes well: a second window would show within this pause.
  await sleep(1000);
  assert.deepEqual(await desktop.windowsNamed("Capsulon - 设置"), [first]);
});

async function saveIndicatorColour(desktop, colour) {
  await waitFor(
    async () => (await desktop.probe("settings", "document.getElementById('save-btn')?.disabled === false")) === true,
    { what: "the settings to load" },
  );
  await desktop.probe(
    "settings",
    `(() => { const input = document.getElementById('indicator-color');
       input.value = '${colour}';
       input.dispatchEvent(new Event('input', { bubbles: true }));
       input.dispatchEvent(new Event('change', { bubbles: true }));
       document.getElementById('save-btn').click(); return true; })()`,
  );
  await waitFor(
    async () => (await desktop.probe("settings", "document.getElementById('status').textContent")) === "设置已保存",
    { what: "the saved status" },
  );
}

test("a settings file broken by hand while the program runs is kept aside by the next save", async (t) => {
  const { desktop, clickTray } = await startWithTray(t);
  await clickTray("设置");
  await waitFor(async () => (await desktop.windowsNamed("Capsulon - 设置"))[0], { what: "the settings window" });
  await saveIndicatorColour(desktop, "#ff3366");
  const folder = path.join(desktop.env.XDG_CONFIG_HOME, "capsulon");
  const file = path.join(folder, "settings.json");
  assert.equal(JSON.parse(await readFile(file, "utf8")).indicator_color, "#ff3366");

  const byHand = '{\n  "indicator_color": "#00ff00",\n}';
  await writeFile(file, byHand);
  await desktop.probe("settings", "document.getElementById('status').textContent = ''; true");
  await saveIndicatorColour(desktop, "#3366ff");

  assert.equal(await readFile(path.join(folder, "settings.json.bad"), "utf8"), byHand);
  assert.equal(JSON.parse(await readFile(file, "utf8")).indicator_color, "#3366ff");
});

test("a colour saved in the settings recolours the capsule's indicator and lands in a private file", async (t) => {
  const { desktop, capsule, clickTray } = await startWithTray(t);
  await clickTray("设置");
  await waitFor(async () => (await desktop.windowsNamed("Capsulon - 设置"))[0], { what: "the settings window" });
  await saveIndicatorColour(desktop, "#ff3366");

  const folder = path.join(desktop.env.XDG_CONFIG_HOME, "capsulon");
  const file = path.join(folder, "settings.json");
  assert.equal((await stat(folder)).mode & 0o777, 0o700);
  assert.equal((await stat(file)).mode & 0o777, 0o600);
  assert.equal(JSON.parse(await readFile(file, "utf8")).indicator_color, "#ff3366");

  const colour = await waitFor(
    async () => {
      const value = await desktop.probe(
        "main",
        "getComputedStyle(document.getElementById('collapsed-indicator')).backgroundImage",
      );
      return value.includes("rgb(255, 51, 102)") ? value : null;
    },
    { what: "the capsule's indicator colour" },
  );
  assert.match(colour, /linear-gradient/);

  // Minimise through the context menu: the capsule becomes the coloured bar.
  await chooseFromContextMenu(desktop, capsule, 1);
  const bar = await waitFor(
    async () => {
      const g = await desktop.geometry(capsule);
      return g.width === 70 && g.height === 12 ? g : null;
    },
    { what: "the minimised capsule" },
  );
  assert.equal(bar.x, 925);
  await desktop.x("xdotool", "mousemove", "960", "600");
  // The bar is drawn once the page has finished its minimise animation.
  await waitFor(
    async () => {
      const pixel = await desktop.pixel(960, 6);
      return pixel.startsWith("ff") || pixel.startsWith("fe");
    },
    { what: "the bar drawn in the saved colour" },
  );
  await desktop.screenshot("desktop-capsule-minimised.png");
});
