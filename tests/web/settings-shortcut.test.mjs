// The shortcut recorder of the settings page, driven by real key presses in
// headless Chromium with the fake host.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";
import { startPage } from "./harness.mjs";

const PROMPT = "请按下快捷键...";
const STORED = {
  clipboard_enabled: false,
  shortcut_key: "Alt+O",
  lyric_mode: "lyric",
  indicator_color: "#2edb67",
  agent_window_size: "medium",
  weather_city: "",
  weather_lat: 0,
  weather_lon: 0,
  auto_start: false,
};

describe("shortcut recorder", () => {
  let host;
  const field = () => host.page.inputValue("#shortcut-input");
  const focused = () => host.page.evaluate(() => document.activeElement?.id ?? null);

  before(async () => {
    host = await startPage("settings.html", { replies: { get_settings: STORED } });
  });
  after(async () => {
    await host?.close();
  });
  beforeEach(async () => {
    // Every case starts from the stored values, with nothing focused.
    await host.page.reload();
    await host.page.waitForFunction(() => !document.getElementById("save-btn").disabled);
  });

  test("presses become the shortcut in the native notation", async () => {
    const cases = [
      ["Control+Shift+KeyK", "Ctrl+Shift+K"],
      ["Alt+o", "Alt+O"],
      ["F9", "F9"],
      ["Control+Space", "Ctrl+Space"],
      ["Shift+Digit1", "Shift+1"],
      ["Control+Alt+ArrowUp", "Ctrl+Alt+ArrowUp"],
      ["Meta+KeyK", "Super+K"],
      ["Control+Slash", "Ctrl+/"],
      ["Shift+Equal", "Shift++"],
      ["Shift+Digit7", "Shift+7"],
      ["Escape", "Escape"],
    ];
    for (const [press, expected] of cases) {
      await host.page.click("#shortcut-input");
      assert.equal(await field(), PROMPT);
      await host.page.keyboard.press(press);
      assert.equal(await field(), expected, press);
    }
  });

  test("keys are named as the user's keyboard layout types them", async () => {
    // Presses as a German, French or Russian layout reports them: the code is the
    // key's US position, the key what the layout types there.
    const cases = [
      [{ key: "z", code: "KeyY", ctrlKey: true }, "Ctrl+Z"], // German: Z sits where US has Y
      [{ key: "y", code: "KeyZ", ctrlKey: true }, "Ctrl+Y"],
      [{ key: "Z", code: "KeyY", shiftKey: true, altKey: true }, "Alt+Shift+Z"],
      [{ key: "-", code: "Slash", ctrlKey: true }, "Ctrl+-"], // German minus on the US slash key
      [{ key: "/", code: "Digit7", shiftKey: true }, "Shift+7"], // German Shift+7 types "/"
      [{ key: "&", code: "Digit1", ctrlKey: true }, "Ctrl+&"], // French number row, unshifted
      [{ key: "1", code: "Digit1", shiftKey: true }, "Shift+1"], // ... and shifted
      [{ key: "q", code: "KeyA", altKey: true }, "Alt+Q"], // French A/Q swap
      [{ key: "я", code: "KeyZ", ctrlKey: true }, "Ctrl+Z"], // Russian: the Latin letter of the key
    ];
    for (const [init, expected] of cases) {
      await host.page.click("#shortcut-input");
      await host.page.evaluate((eventInit) => {
        const event = new KeyboardEvent("keydown", { ...eventInit, bubbles: true, cancelable: true });
        document.getElementById("shortcut-input").dispatchEvent(event);
      }, init);
      assert.equal(await field(), expected, JSON.stringify(init));
    }
  });

  test("a modifier alone changes nothing and recording goes on", async () => {
    await host.page.click("#shortcut-input");
    for (const modifier of ["Shift", "Control", "Alt", "Meta"]) {
      await host.page.keyboard.press(modifier);
      assert.equal(await field(), PROMPT, modifier);
    }
    await host.page.keyboard.press("Control+KeyJ");
    assert.equal(await field(), "Ctrl+J");
  });

  test("while recording, Tab is recorded instead of moving the focus", async () => {
    await host.page.click("#shortcut-input");
    await host.page.keyboard.press("Tab");
    assert.equal(await field(), "Tab");
    assert.equal(await focused(), "shortcut-input");
  });

  test("outside a recording, key presses leave the field alone", async () => {
    await host.page.click("#shortcut-input");
    await host.page.keyboard.press("F9");
    await host.page.keyboard.press("KeyZ");
    await host.page.keyboard.press("Backspace");
    assert.equal(await field(), "F9");
  });

  test("leaving the field mid-recording puts back every stored value", async () => {
    await host.page.fill("#indicator-color", "#123456"); // an unsaved edit elsewhere
    const loadsBefore = (await host.calls("get_settings")).length;
    await host.page.click("#shortcut-input");
    await host.page.click("#page-title"); // the field loses the focus
    await host.waitForCall("get_settings", loadsBefore + 1);
    await host.page.waitForFunction(() => document.getElementById("shortcut-input").value === "Alt+O");
    assert.equal(await host.page.inputValue("#indicator-color"), "#2edb67");
  });

  test("leaving the field after a finished recording keeps it", async () => {
    const loadsBefore = (await host.calls("get_settings")).length;
    await host.page.click("#shortcut-input");
    await host.page.keyboard.press("Control+Shift+KeyL");
    await host.page.click("#page-title");
    await host.page.waitForTimeout(100);
    assert.equal(await field(), "Ctrl+Shift+L");
    assert.equal((await host.calls("get_settings")).length, loadsBefore);
  });
});
