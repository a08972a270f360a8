// The open-link hot key on a real X server: what the settings page records is
// the key that fires, with Shift, with the lock keys in any state, on another
// keyboard layout, and a key another program holds is refused on the page
// while the old key keeps working. A fired key hands the copied address to a
// fake default browser.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { installFakeBrowser, sleep, startDesktop, waitFor } from "./desktop.mjs";

const ADDRESS = "https://example.com/hot-key";
const xKeys = path.join(path.dirname(new URL(import.meta.url).pathname), "x_keys.py");

// The program with `shortcutKey` stored and one copied address pending.
async function startWithPendingAddress(t, shortcutKey) {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const opened = await installFakeBrowser(desktop);
  const folder = path.join(desktop.env.XDG_CONFIG_HOME, "capsulon");
  await mkdir(folder, { recursive: true, mode: 0o700 });
  await writeFile(
    path.join(folder, "settings.json"),
    JSON.stringify({ clipboard_enabled: true, shortcut_key: shortcutKey }),
    { mode: 0o600 },
  );
  await desktop.startProbe();
  const copy = spawn("xclip", ["-selection", "clipboard"], { env: desktop.env, stdio: ["pipe", "ignore", "ignore"] });
  t.after(() => copy.kill("SIGKILL"));
  copy.stdin.end(ADDRESS);
  await waitFor(
    async () => (await desktop.probe("main", "document.getElementById('notice-msg').textContent")).includes("已复制链接"),
    { what: "the notice of the copied address" },
  );

  // Presses the keys and waits until the browser was handed the address once more.
  const fires = async (...keys) => {
    const before = (await opened()).length;
    await desktop.x("xdotool", "key", ...keys);
    await waitFor(async () => (await opened()).length === before + 1, { what: `${keys.join(" ")} to fire` });
    assert.equal((await opened()).at(-1), ADDRESS);
  };
  // Presses the keys and checks, after a generous pause, that nothing opened.
  const staysQuiet = async (...keys) => {
    const before = (await opened()).length;
    await desktop.x("xdotool", "key", ...keys);
    await sleep(1500);
    assert.equal((await opened()).length, before, `${keys.join(" ")} must not fire`);
  };
  const saveShortcut = async (shortcutKey) => {
    const reply = await desktop.pageCall("main", "save_settings", {
      clipboardEnabled: true,
      shortcutKey,
      lyricMode: "lyric",
      indicatorColor: "#2edb67",
      agentWindowSize: "medium",
    });
    assert.deepEqual(reply, { ok: null }, `saving ${shortcutKey}`);
  };
  const locks = async () => (await desktop.x("/usr/bin/python3", xKeys, "locks")).trim();
  return { desktop, opened, fires, staysQuiet, saveShortcut, locks };
}

async function openSettingsPage(desktop) {
  await desktop.pageCall("main", "open_settings", {});
  const id = await waitFor(async () => (await desktop.windowsNamed("Capsulon - 设置"))[0], {
    what: "the settings window",
  });
  await waitFor(
    async () => (await desktop.probe("settings", "document.getElementById('save-btn')?.disabled === false")) === true,
    { what: "the settings to load" },
  );
  return id;
}

const statusText = (desktop) => desktop.probe("settings", "document.getElementById('status').textContent");
const storedShortcut = async (desktop) => (await desktop.pageCall("settings", "get_settings", {})).ok.shortcut_key;

test("Shift combinations fire, with Caps Lock and Num Lock in any state", async (t) => {
  const { fires, staysQuiet, saveShortcut, locks } = await startWithPendingAddress(t, "Ctrl+Shift+K");
  await fires("ctrl+shift+k");
  await staysQuiet("ctrl+k");

  await saveShortcut("Alt+Shift+O");
  await fires("alt+shift+o");
  await saveShortcut("Shift+1");
  await fires("shift+1");
  await staysQuiet("1");

  for (const shortcut of ["Alt+O", "Ctrl+Alt+K"]) {
    await saveShortcut(shortcut);
    const keys = shortcut.toLowerCase();
    assert.equal(await locks(), "caps=0 num=0");
    await fires(keys);
    await fires("Caps_Lock", keys);
    assert.equal(await locks(), "caps=1 num=0");
    await fires("Num_Lock", keys);
    assert.equal(await locks(), "caps=1 num=1");
    await fires("Caps_Lock", keys);
    assert.equal(await locks(), "caps=0 num=1");
    await fires("Num_Lock", keys);
  }
});

test("on a German layout the recorded key is the key that fires", async (t) => {
  const { desktop, opened, fires, staysQuiet } = await startWithPendingAddress(t, "Ctrl+Alt+Z");
  await fires("ctrl+alt+z");

  // Presses until the program has taken the keys again after the layout change.
  const firesOnceTheProgramFollows = async (keys) => {
    const before = (await opened()).length;
    await waitFor(
      async () => {
        await desktop.x("xdotool", "key", keys);
        await sleep(700);
        return (await opened()).length > before;
      },
      { what: `${keys} to fire in the new layout` },
    );
  };

  // The layout changes under the running program: Z moves to the key where US has Y.
  await desktop.x("setxkbmap", "de");
  await firesOnceTheProgramFollows("ctrl+alt+z");
  await staysQuiet("ctrl+alt+y");

  // Recording in the settings page: the German Z key with Ctrl records "Ctrl+Z".
  const settings = await openSettingsPage(desktop);
  await desktop.x("xdotool", "windowactivate", "--sync", settings);
  await desktop.probe(
    "settings",
    "(() => { const f = document.getElementById('shortcut-input'); f.focus(); f.click(); return f.value; })()",
  );
  await desktop.x("xdotool", "key", "ctrl+z");
  await waitFor(
    async () => (await desktop.probe("settings", "document.getElementById('shortcut-input').value")) === "Ctrl+Z",
    { what: "the recorder to name the key" },
  );
  await desktop.probe("settings", "(() => { document.getElementById('save-btn').click(); return true; })()");
  await waitFor(async () => (await statusText(desktop)) === "设置已保存", { what: "the saved status" });
  assert.equal(await storedShortcut(desktop), "Ctrl+Z");

  await fires("ctrl+z");
  await staysQuiet("ctrl+y");
});

test("a key another program holds is refused on the page and the old key keeps working", async (t) => {
  const { desktop, fires } = await startWithPendingAddress(t, "Alt+O");
  const holder = spawn("/usr/bin/python3", [xKeys, "grab", "k", String(1 | 4)], {
    env: desktop.env,
    stdio: ["pipe", "pipe", "ignore"],
  });
  t.after(() => holder.kill("SIGKILL"));
  await new Promise((resolve) => holder.stdout.once("data", resolve));

  await openSettingsPage(desktop);
  await desktop.probe(
    "settings",
    `(() => { document.getElementById('shortcut-input').value = 'Ctrl+Shift+K';
       document.getElementById('save-btn').click(); return true; })()`,
  );
  const shown = await waitFor(
    async () => {
      const text = await statusText(desktop);
      return text.startsWith("保存失败: ") ? text : null;
    },
    { what: "the refusal on the page" },
  );
  assert.match(shown, /Ctrl\+Shift\+K/);
  assert.equal(
    await desktop.probe("settings", "document.getElementById('status').style.color"),
    "rgb(255, 111, 127)",
  );
  assert.equal(await storedShortcut(desktop), "Alt+O");
  await fires("alt+o");
});
