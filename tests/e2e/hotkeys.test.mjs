// The open-link hot key on a real X server: what the settings page records is
// the key that fires, with Shift, with the lock keys in any state, on another
// keyboard layout, and a key another program holds is refused on the page
// while the old key keeps working. A fired key hands the copied address to a
// fake default browser.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { installFakeBrowser, sleep, startDesktop, waitFor, within } from "./desktop.mjs";

const ADDRESS = "https://example.com/hot-key";
const xKeys = path.join(path.dirname(new URL(import.meta.url).pathname), "x_keys.py");

// The program with `shortcutKey` stored and one copied address pending.
async function startWithPendingAddress(t, shortcutKey) {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const opened = await installFakeBrowser(desktop);
  await desktop.writeSettings({ clipboard_enabled: true, shortcut_key: shortcutKey });
  await desktop.startProbe();
  const copy = spawn("xclip", ["-selection", "clipboard"], { env: desktop.env, stdio: ["pipe", "ignore", "ignore"] });
  t.after(() => copy.kill("SIGKILL"));
  copy.stdin.end(ADDRESS);
  await waitFor(
    async () => (await desktop.probe("main", "document.getElementById('notice-msg').textContent")).includes("已复制链接"),
    { what: "the notice of the copied address" },
  );

  // Presses the keys and waits until the browser was handed the address once more.
  const firesWhen = async (press, what) => {
    const before = (await opened()).length;
    await press();
    await waitFor(async () => (await opened()).length === before + 1, { what: `${what} to fire` });
    assert.equal((await opened()).at(-1), ADDRESS);
  };
  // Presses the keys and checks, after a generous pause, that nothing opened.
  const quietWhen = async (press, what) => {
    const before = (await opened()).length;
    await press();
    await sleep(1500);
    assert.equal((await opened()).length, before, `${what} must not fire`);
  };
  const fires = (...keys) => firesWhen(() => desktop.x("xdotool", "key", ...keys), keys.join(" "));
  const staysQuiet = (...keys) => quietWhen(() => desktop.x("xdotool", "key", ...keys), keys.join(" "));
  // By key code, whatever the layout puts there.
  const pressCodes = (...codes) => desktop.x("/usr/bin/python3", xKeys, "press", ...codes.map(String));
  // Presses (+code) and releases (-code) one at a time, in the order given.
  const pressSteps = (...steps) => desktop.x("/usr/bin/python3", xKeys, "steps", ...steps);
  const firesOnCodes = (...codes) => firesWhen(() => pressCodes(...codes), `key codes ${codes.join("+")}`);
  const quietOnCodes = (...codes) => quietWhen(() => pressCodes(...codes), `key codes ${codes.join("+")}`);
  const saveShortcutReply = (shortcutKey) =>
    desktop.pageCall("main", "save_settings", {
      clipboardEnabled: true,
      shortcutKey,
      lyricMode: "lyric",
      indicatorColor: "#2edb67",
      agentWindowSize: "medium",
    });
  const saveShortcut = async (shortcutKey) => {
    assert.deepEqual(await saveShortcutReply(shortcutKey), { ok: null }, `saving ${shortcutKey}`);
  };
  const locks = async () => (await desktop.x("/usr/bin/python3", xKeys, "locks")).trim();
  return {
    desktop,
    opened,
    fires,
    staysQuiet,
    pressCodes,
    pressSteps,
    firesOnCodes,
    quietOnCodes,
    saveShortcut,
    saveShortcutReply,
    locks,
  };
}

const CTRL = 37;
const ALT = 64;
const SHIFT = 50;
const SUPER = 133; // the left Super key
const RIGHT_SUPER = 134;
const K = 45;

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
  await saveShortcut("Ctrl+Shift+1");
  await fires("ctrl+shift+1");
  await staysQuiet("ctrl+1");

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
  await within(new Promise((resolve) => holder.stdout.once("data", resolve)), 60000, "the key grab");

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

// Desktops switch layouts by XKB group: with us,de the active group decides
// which key types Z, and only that key may fire.
test("the hot key follows the active layout of a two-layout keymap", async (t) => {
  const { desktop, opened, pressCodes, firesOnCodes, quietOnCodes } = await startWithPendingAddress(t, "Ctrl+Alt+Z");
  const lockGroup = (group) => desktop.x("/usr/bin/python3", xKeys, "group", String(group));
  // Presses until the program has taken the key where the new group puts it.
  const firesOnceTheProgramFollows = async (...codes) => {
    const before = (await opened()).length;
    await waitFor(
      async () => {
        await pressCodes(...codes);
        await sleep(700);
        return (await opened()).length > before;
      },
      { what: `key codes ${codes.join("+")} to fire in the new group` },
    );
  };

  await desktop.x("setxkbmap", "-layout", "us,de");
  await lockGroup(1); // German: Z on key code 29, Y on 52
  await firesOnceTheProgramFollows(CTRL, ALT, 29);
  await quietOnCodes(CTRL, ALT, 52);

  await lockGroup(0); // US: Z on 52
  await firesOnceTheProgramFollows(CTRL, ALT, 52);
  await quietOnCodes(CTRL, ALT, 29);

  await lockGroup(1);
  await firesOnceTheProgramFollows(CTRL, ALT, 29);
  // A Russian group has no Z: the key of the first group that has one stays.
  await desktop.x("setxkbmap", "-layout", "us,ru");
  await lockGroup(1);
  await firesOnceTheProgramFollows(CTRL, ALT, 52);
  await quietOnCodes(CTRL, ALT, 29);
  await firesOnCodes(CTRL, ALT, 52);
});

// The settings window's shortcut field, armed and ready for a key.
async function armRecorder(desktop) {
  const settings = (await desktop.windowsNamed("Capsulon - 设置"))[0] ?? (await openSettingsPage(desktop));
  await desktop.x("xdotool", "windowactivate", "--sync", settings);
  await desktop.probe(
    "settings",
    "(() => { const f = document.getElementById('shortcut-input'); f.focus(); f.click(); return f.value; })()",
  );
  // Page calls are handled in order: once this one is answered, the recorder's
  // own call, which sets the hot keys aside, has been too.
  await desktop.pageCall("settings", "get_settings", {});
  return settings;
}

const fieldValue = (desktop) => desktop.probe("settings", "document.getElementById('shortcut-input').value");
const fieldShows = (desktop, value) =>
  waitFor(async () => (await fieldValue(desktop)) === value, { what: `the recorder to show ${value}` });
const clickSave = (desktop) =>
  desktop.probe("settings", "(() => { document.getElementById('save-btn').click(); return true; })()");

// Quits the program as a user would and starts it again, with the copied
// address noticed anew.
async function restart(desktop) {
  desktop.program.kill("SIGTERM");
  assert.equal((await within(desktop.program.exited, 60000, "the program's end after SIGTERM")).code, 0);
  desktop.probeReady = false;
  await desktop.startProbe();
  await waitFor(async () => (await desktop.pageCall("main", "get_pending_urls", {})).ok?.[0] === ADDRESS, {
    what: "the copied address noticed again",
  });
}

const storedInFile = async (desktop) =>
  JSON.parse(await readFile(path.join(desktop.env.XDG_CONFIG_HOME, "capsulon", "settings.json"), "utf8")).shortcut_key;

test("keys beyond ASCII are recorded, fire, and read back the same after a restart", async (t) => {
  const { desktop, fires, saveShortcut } = await startWithPendingAddress(t, "Alt+O");
  const layouts = [
    ["de", [["Ctrl+Ö", "ctrl+odiaeresis"], ["Ctrl+Ü", "ctrl+udiaeresis"], ["Ctrl+ß", "ctrl+ssharp"]]],
    ["fr", [["Alt+Ù", "alt+ugrave"], ["Ctrl+²", "ctrl+twosuperior"], ["Ctrl+À", "ctrl+agrave"]]],
  ];
  for (const [layout, keys] of layouts) {
    await desktop.x("setxkbmap", layout);
    for (const [shortcut, typed] of keys) {
      await saveShortcut(shortcut);
      await fires(typed);
    }
  }

  // Recorded in the settings page: the French é key with Ctrl.
  await armRecorder(desktop);
  await desktop.x("xdotool", "key", "ctrl+eacute");
  await fieldShows(desktop, "Ctrl+É");
  await clickSave(desktop);
  await waitFor(async () => (await statusText(desktop)) === "设置已保存", { what: "the saved status" });
  assert.equal(await storedShortcut(desktop), "Ctrl+É");
  await fires("ctrl+eacute");

  // A restart reads the same key back from the file and takes it again.
  await restart(desktop);
  assert.equal((await desktop.pageCall("main", "get_settings", {})).ok.shortcut_key, "Ctrl+É");
  await fires("ctrl+eacute");
  await openSettingsPage(desktop);
  assert.equal(await fieldValue(desktop), "Ctrl+É");
});

// WebKitGTK reports Super only as a key of its own: the recorder must see it
// there, or Ctrl+Super+K would be saved as Ctrl+K and taken from every program.
test("Super chords are recorded as typed, fire only with Super held, and read back after a restart", async (t) => {
  const { desktop, pressCodes, pressSteps, firesOnCodes, quietOnCodes } = await startWithPendingAddress(t, "Alt+O");
  // X names the left Alt "Meta" when Shift is down first: that is still Alt, never Super.
  await armRecorder(desktop);
  await pressCodes(SHIFT, ALT, K);
  await fieldShows(desktop, "Alt+Shift+K");
  // Both Super keys down and one let go: Super is still held.
  await armRecorder(desktop);
  const steps = [`+${CTRL}`, `+${SUPER}`, `+${RIGHT_SUPER}`, `-${RIGHT_SUPER}`, `+${K}`, `-${K}`, `-${SUPER}`, `-${CTRL}`];
  await pressSteps(...steps);
  await fieldShows(desktop, "Ctrl+Super+K");

  const cases = [
    ["Super+K", [SUPER, K], [K]],
    ["Ctrl+Super+K", [CTRL, SUPER, K], [CTRL, K]],
    ["Alt+Super+K", [ALT, SUPER, K], [ALT, K]],
  ];
  for (const [shortcut, codes, withoutSuper] of cases) {
    await armRecorder(desktop);
    await pressCodes(...codes);
    await fieldShows(desktop, shortcut);
    await clickSave(desktop);
    await waitFor(async () => (await statusText(desktop)) === "设置已保存", { what: `${shortcut} saved` });
    assert.equal(await storedShortcut(desktop), shortcut);
    assert.equal(await storedInFile(desktop), shortcut);
    await firesOnCodes(...codes);
    await quietOnCodes(...withoutSuper);

    await restart(desktop);
    assert.equal((await desktop.pageCall("main", "get_settings", {})).ok.shortcut_key, shortcut);
    await firesOnCodes(...codes);
    await quietOnCodes(...withoutSuper);
    await openSettingsPage(desktop);
    assert.equal(await fieldValue(desktop), shortcut);
  }
});

// Keymaps for Apple keyboards swap the left Alt and Super keys: a key is what it
// types, wherever it sits, in the recorder and for the hot key.
test("with the left Alt and Super swapped, each key records what it types and fires as that", async (t) => {
  const { desktop, pressCodes, firesOnCodes, quietOnCodes } = await startWithPendingAddress(t, "Alt+O");
  await desktop.x("setxkbmap", "-layout", "us", "-option", "", "-option", "altwin:swap_lalt_lwin");
  // Alt now on the Win key's place (key code 133), Super on Alt's (64).
  const typesAlt = SUPER;
  const typesSuper = ALT;

  // Shift first: the key types X's "Meta" there, and is still Alt.
  await armRecorder(desktop);
  await pressCodes(SHIFT, typesAlt, K);
  await fieldShows(desktop, "Alt+Shift+K");

  const cases = [
    ["Alt+K", [typesAlt, K], [typesSuper, K]],
    ["Super+K", [typesSuper, K], [typesAlt, K]],
    ["Ctrl+Super+K", [CTRL, typesSuper, K], [CTRL, typesAlt, K]],
  ];
  for (const [shortcut, codes, otherKey] of cases) {
    await armRecorder(desktop);
    await pressCodes(...codes);
    await fieldShows(desktop, shortcut);
    // The last save's status may still be shown.
    await desktop.probe("settings", "(() => { document.getElementById('status').textContent = ''; return true; })()");
    await clickSave(desktop);
    await waitFor(async () => (await statusText(desktop)) === "设置已保存", { what: `${shortcut} saved` });
    assert.equal(await storedShortcut(desktop), shortcut);
    await firesOnCodes(...codes);
    await quietOnCodes(...otherKey);
  }
});

test("AltGr combinations are refused while recording", async (t) => {
  const { desktop, pressCodes } = await startWithPendingAddress(t, "Alt+O");
  await desktop.x("setxkbmap", "fr");
  await armRecorder(desktop);
  // Ctrl with AltGr (key code 108) and the é key, which types "~" with AltGr.
  await pressCodes(CTRL, 108, 11);
  await waitFor(async () => (await statusText(desktop)) === "不支持 AltGr 组合键，请改用 Ctrl、Alt 或 Super 组合", {
    what: "the refusal",
  });
  assert.equal(await fieldValue(desktop), "请按下快捷键...");
  // Recording goes on: the same key without AltGr is recorded.
  await desktop.x("xdotool", "key", "ctrl+eacute");
  await fieldShows(desktop, "Ctrl+É");
});

test("a keypad key is recorded as itself and fires, never the main-row digit", async (t) => {
  const { desktop, locks, pressCodes, firesOnCodes, quietOnCodes } = await startWithPendingAddress(t, "Alt+O");
  await desktop.x("xdotool", "key", "Num_Lock");
  assert.equal(await locks(), "caps=0 num=1");
  await armRecorder(desktop);
  await pressCodes(CTRL, 87); // the keypad 1
  await fieldShows(desktop, "Ctrl+KP_1");
  await clickSave(desktop);
  await waitFor(async () => (await statusText(desktop)) === "设置已保存", { what: "the saved status" });
  assert.equal(await storedShortcut(desktop), "Ctrl+KP_1");

  await firesOnCodes(CTRL, 87);
  await quietOnCodes(CTRL, 10); // the main-row 1
  await desktop.x("xdotool", "key", "Num_Lock"); // the same key, typing End now
  assert.equal(await locks(), "caps=0 num=0");
  await firesOnCodes(CTRL, 87);
});

test("a key that types is refused at start and on save, and the rest of the page is saved", async (t) => {
  const { desktop, staysQuiet, fires, saveShortcutReply } = await startWithPendingAddress(t, "Q");
  await staysQuiet("q"); // a file from before holds it: it is not taken

  const needsModifier = /需要配合 Ctrl、Alt 或 Super/;
  const reply = await saveShortcutReply("Shift+1");
  assert.match(reply.err, needsModifier);
  await staysQuiet("shift+1");

  // On the page: the refusal is shown, and the colour saved all the same.
  await openSettingsPage(desktop);
  await desktop.probe(
    "settings",
    `(() => { document.getElementById('shortcut-input').value = 'Space';
       document.getElementById('indicator-color').value = '#3366ff';
       document.getElementById('save-btn').click(); return true; })()`,
  );
  const shown = await waitFor(
    async () => {
      const text = await statusText(desktop);
      return text.startsWith("保存失败: ") ? text : null;
    },
    { what: "the refusal on the page" },
  );
  assert.match(shown, needsModifier);
  const stored = (await desktop.pageCall("settings", "get_settings", {})).ok;
  assert.equal(stored.indicator_color, "#3366ff");
  await staysQuiet("space");
  await desktop.pageCall("settings", "save_settings", {
    clipboardEnabled: true,
    shortcutKey: "Ctrl+Alt+Q",
    lyricMode: "lyric",
    indicatorColor: "#3366ff",
    agentWindowSize: "medium",
  });
  await fires("ctrl+alt+q");
});

test("pressing the stored hot key while the field records records it instead of opening the link", async (t) => {
  const { desktop, opened, fires } = await startWithPendingAddress(t, "Ctrl+Alt+K");
  await fires("ctrl+alt+k");
  const before = (await opened()).length;
  await armRecorder(desktop);
  await desktop.x("xdotool", "key", "ctrl+alt+k");
  await fieldShows(desktop, "Ctrl+Alt+K");
  await sleep(1500);
  assert.equal((await opened()).length, before, "the key must be recorded, not fire");
  // Recording over: the key is the program's again.
  await fires("ctrl+alt+k");

  // A window closed in the middle of a recording gives the key back as well.
  // The window manager closes the active window on Alt+F4, as a user would.
  await armRecorder(desktop);
  await desktop.x("xdotool", "key", "alt+F4");
  await waitFor(async () => (await desktop.windowsNamed("Capsulon - 设置")).length === 0, {
    what: "the settings window to close",
  });
  await fires("ctrl+alt+k");
});

