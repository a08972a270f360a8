// The shortcut recorder of the settings page, driven by real key presses in
// headless Chromium with the fake host.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";
import { startPage } from "./harness.mjs";

const PROMPT = "请按下快捷键...";
const REFUSED_ALONE = "单独的按键会拦截在其他程序中的输入，请配合 Ctrl、Alt 或 Super 使用（功能键和媒体键除外）";
const REFUSED_ALT_GRAPH = "不支持 AltGr 组合键，请改用 Ctrl、Alt 或 Super 组合";
const REFUSED_UNKNOWN = "不支持这个按键作为快捷键，请换一个按键";
const REFUSED_MODIFIER = "不支持按住的修饰键（如 Hyper），请改用 Ctrl、Alt 或 Super 组合";
const RED = "rgb(255, 111, 127)";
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
      ["Shift+F5", "Shift+F5"],
      ["MediaPlayPause", "MediaPlayPause"],
      ["Control+Space", "Ctrl+Space"],
      ["Control+Shift+Digit1", "Ctrl+Shift+1"],
      ["Control+Alt+ArrowUp", "Ctrl+Alt+ArrowUp"],
      ["Meta+KeyK", "Super+K"],
      ["Control+Slash", "Ctrl+/"],
      ["Control+Shift+Equal", "Ctrl+Shift++"],
      ["Alt+Shift+Digit7", "Alt+Shift+7"],
      ["Control+Escape", "Ctrl+Escape"],
      // Keypad keys as themselves, never as the main-row key they type.
      ["Control+Numpad1", "Ctrl+KP_1"],
      ["Alt+Numpad0", "Alt+KP_0"],
      ["Control+NumpadAdd", "Ctrl+KP_Add"],
      ["Control+NumpadDecimal", "Ctrl+KP_Decimal"],
      ["Alt+NumpadEnter", "Alt+KP_Enter"],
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
      [{ key: "/", code: "Digit7", shiftKey: true, ctrlKey: true }, "Ctrl+Shift+7"], // German Shift+7 types "/"
      [{ key: "&", code: "Digit1", ctrlKey: true }, "Ctrl+&"], // French number row, unshifted
      [{ key: "1", code: "Digit1", shiftKey: true, altKey: true }, "Alt+Shift+1"], // ... and shifted
      [{ key: "q", code: "KeyA", altKey: true }, "Alt+Q"], // French A/Q swap
      [{ key: "я", code: "KeyZ", ctrlKey: true }, "Ctrl+Z"], // Russian: the Latin letter of the key
      // Keys beyond ASCII by the character they type, as the native side reads them.
      [{ key: "é", code: "Digit2", ctrlKey: true }, "Ctrl+É"], // French
      [{ key: "à", code: "Digit0", ctrlKey: true }, "Ctrl+À"],
      [{ key: "ù", code: "Quote", altKey: true }, "Alt+Ù"],
      [{ key: "²", code: "Backquote", ctrlKey: true }, "Ctrl+²"],
      [{ key: "ö", code: "Semicolon", ctrlKey: true }, "Ctrl+Ö"], // German
      [{ key: "ü", code: "BracketLeft", ctrlKey: true }, "Ctrl+Ü"],
      [{ key: "ß", code: "Minus", ctrlKey: true }, "Ctrl+ß"], // not "SS"
      [{ key: "ı", code: "KeyI", ctrlKey: true }, "Ctrl+ı"], // Turkish dotless i, not the Latin I
      [{ key: "ñ", code: "Semicolon", ctrlKey: true }, "Ctrl+Ñ"], // Spanish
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

  // Key events as engines send them, dispatched at the field: [type, init].
  // `state` lists the names the event's getModifierState answers true for, as
  // engines report modifiers that Chromium has no event field for.
  const send = (events) =>
    host.page.evaluate((list) => {
      const input = document.getElementById("shortcut-input");
      for (const [type, { state, ...init }] of list) {
        const event = new KeyboardEvent(type, { ...init, bubbles: true, cancelable: true });
        if (state) event.getModifierState = (name) => state.includes(name);
        input.dispatchEvent(event);
      }
    }, events);
  const statusLine = () => host.page.evaluate(() => document.getElementById("status").textContent);
  // Clicks the field and waits until it records: events sent through the page
  // could otherwise overtake the click.
  const arm = async () => {
    await host.page.click("#shortcut-input");
    await host.page.waitForFunction(
      (prompt) => {
        const input = document.getElementById("shortcut-input");
        return input.classList.contains("recording") && input.value === prompt;
      },
      PROMPT,
    );
  };
  // A key pressed and released, with the modifier flags of `flags`.
  const tap = (key, code, flags = {}) => [
    ["keydown", { key, code, ...flags }],
    ["keyup", { key, code, ...flags }],
  ];
  // A modifier key held around `inner`.
  const around = (key, code, inner, flags = {}) => [
    ["keydown", { key, code, ...flags }],
    ...inner,
    ["keyup", { key, code, ...flags }],
  ];
  // WebKitGTK: Super is a key of its own ("Super", "OSLeft"), and no event carries it in
  // metaKey or the modifier state.
  const withSuper = (inner, flags = {}, code = "OSLeft") => around("Super", code, inner, flags);
  const ctrl = { ctrlKey: true };
  const alt = { altKey: true };
  const shiftAlt = { shiftKey: true, altKey: true };

  // Sends each case at a freshly armed field, with no key held from the case
  // before; `expected` is the field's text afterwards, or { refusal } with the
  // status line's text.
  const recordsAll = async (cases) => {
    for (const [what, events, expected] of cases) {
      await arm();
      await host.page.evaluate(() => {
        window.dispatchEvent(new FocusEvent("blur"));
        document.getElementById("status").textContent = "";
      });
      await send(events);
      if (typeof expected === "string") {
        assert.equal(await field(), expected, what);
      } else {
        assert.equal(await field(), PROMPT, what);
        assert.equal(await statusLine(), expected.refusal, what);
      }
    }
  };

  test("Super is recorded in its place, seen by its own key-down and key-up", async () => {
    const cases = [
      ["Super+K", withSuper(tap("k", "KeyK")), "Super+K"],
      ["Ctrl+Super+K", around("Control", "ControlLeft", withSuper(tap("k", "KeyK", ctrl), ctrl), ctrl), "Ctrl+Super+K"],
      ["Alt+Super+K", around("Alt", "AltLeft", withSuper(tap("k", "KeyK", alt), alt), alt), "Alt+Super+K"],
      ["the right Super", withSuper(tap("F5", "F5", { shiftKey: true }), {}, "OSRight"), "Shift+Super+F5"],
      ["every modifier", withSuper(tap("K", "KeyK", { ...ctrl, ...shiftAlt })), "Ctrl+Alt+Shift+Super+K"],
      ["named OS", around("OS", "", tap("k", "KeyK", ctrl)), "Ctrl+Super+K"],
      // Chromium: the key "Meta" on its own place, and metaKey on the key pressed with it.
      ["Chromium's Meta", around("Meta", "MetaLeft", tap("k", "KeyK", { metaKey: true })), "Super+K"],
      ["only in the modifier state", tap("k", "KeyK", { state: ["Super"] }), "Super+K"],
      ["OS in the modifier state", tap("k", "KeyK", { altKey: true, state: ["OS"] }), "Alt+Super+K"],
      // X layouts type "Meta" with Shift and the left Alt: that is Alt, not Super.
      [
        "Shift+Alt typed as Meta",
        around("Shift", "ShiftLeft", around("Meta", "AltLeft", tap("K", "KeyK", shiftAlt), { metaKey: true })),
        "Alt+Shift+K",
      ],
      ["Super let go before the key", [...withSuper([]), ...tap("k", "KeyK", ctrl)], "Ctrl+K"],
      // A modifier the notation has no name for is refused, never left out.
      ["Hyper held", around("Hyper", "", tap("k", "KeyK", ctrl)), { refusal: REFUSED_MODIFIER }],
      ["Hyper in the modifier state", tap("k", "KeyK", { ...ctrl, state: ["Hyper"] }), { refusal: REFUSED_MODIFIER }],
    ];
    await recordsAll(cases);
  });

  // Key events exactly as WebKitGTK sends them under X, logged in the program: a
  // modifier's own key-down carries its flag (Alt, or Meta for X's Meta) except
  // Super's, and a key pressed with Super carries nothing of it.
  const down = (key, code, flags = {}) => ["keydown", { key, code, ...flags }];
  const up = (key, code, flags = {}) => ["keyup", { key, code, ...flags }];
  const shift = { shiftKey: true };
  const shiftMeta = { shiftKey: true, metaKey: true };

  test("a modifier key is what it types, wherever the keymap puts it", async () => {
    await recordsAll([
      // altwin:swap_lalt_lwin: Alt on the Win key's place (OSLeft), Super on Alt's (AltLeft).
      ["swapped: Alt+K", [down("Alt", "OSLeft", alt), ...tap("k", "KeyK", alt), up("Alt", "OSLeft", alt)], "Alt+K"],
      ["swapped: Super+K", [down("Super", "AltLeft"), ...tap("k", "KeyK"), up("Super", "AltLeft")], "Super+K"],
      [
        "swapped: Ctrl+Super+K",
        [down("Control", "ControlLeft", ctrl), down("Super", "AltLeft", ctrl), ...tap("k", "KeyK", ctrl)],
        "Ctrl+Super+K",
      ],
      [
        "swapped: Alt+Super+K",
        [down("Alt", "OSLeft", alt), down("Super", "AltLeft", alt), ...tap("k", "KeyK", alt)],
        "Alt+Super+K",
      ],
      // Shift first: the Alt key types X's "Meta", which is still Alt.
      [
        "swapped: Shift, then Alt typed as Meta",
        [down("Shift", "ShiftLeft", shift), down("Meta", "OSLeft", shiftMeta), ...tap("K", "KeyK", shiftAlt)],
        "Alt+Shift+K",
      ],
      [
        "swapped: Shift let go after Alt came as Meta",
        [
          down("Shift", "ShiftLeft", shift),
          down("Meta", "OSLeft", shiftMeta),
          up("Shift", "ShiftLeft", shiftAlt),
          ...tap("k", "KeyK", alt),
          up("Alt", "OSLeft", alt),
        ],
        "Alt+K",
      ],
      [
        "swapped: Alt let go while Super stays",
        [down("Alt", "OSLeft", alt), down("Super", "AltLeft", alt), up("Alt", "OSLeft", alt), ...tap("k", "KeyK")],
        "Super+K",
      ],
      [
        "swapped: Super let go while Alt stays",
        [down("Super", "AltLeft"), down("Alt", "OSLeft", alt), up("Super", "AltLeft", alt), ...tap("k", "KeyK", alt)],
        "Alt+K",
      ],
      // altwin:meta_win: the Win key types "Meta" and is Super's modifier.
      ["Win typing Meta", [down("Meta", "OSLeft", { metaKey: true }), ...tap("k", "KeyK")], "Super+K"],
      [
        "Alt, then Win typing Meta",
        [down("Alt", "AltLeft", alt), down("Meta", "OSLeft", { ...alt, metaKey: true }), ...tap("k", "KeyK", alt)],
        "Alt+Super+K",
      ],
      [
        "Shift, then Win typing Meta",
        [down("Shift", "ShiftLeft", shift), down("Meta", "OSLeft", shiftMeta), ...tap("K", "KeyK", shift)],
        "Shift+Super+K",
      ],
      // altwin:ctrl_win: the Win key types Control.
      ["Win typing Control", [down("Control", "OSLeft", ctrl), ...tap("k", "KeyK", ctrl)], "Ctrl+K"],
    ]);
  });

  test("each Super key is followed by itself", async () => {
    const bothDown = [
      down("Control", "ControlLeft", ctrl),
      down("Super", "OSLeft", ctrl),
      down("Super", "OSRight", ctrl),
    ];
    await recordsAll([
      ["the right one let go", [...bothDown, up("Super", "OSRight", ctrl), ...tap("k", "KeyK", ctrl)], "Ctrl+Super+K"],
      ["the left one let go", [...bothDown, up("Super", "OSLeft", ctrl), ...tap("k", "KeyK", ctrl)], "Ctrl+Super+K"],
      [
        "both let go",
        [...bothDown, up("Super", "OSLeft", ctrl), up("Super", "OSRight", ctrl), ...tap("k", "KeyK", ctrl)],
        "Ctrl+K",
      ],
      // The same key pressed again, as a held key repeats: one key-up lets it go.
      [
        "a repeated key-down",
        [down("Super", "OSLeft"), down("Super", "OSLeft"), up("Super", "OSLeft"), ...tap("k", "KeyK", ctrl)],
        "Ctrl+K",
      ],
    ]);
  });

  test("Super held before the field is armed counts, and is forgotten when the window loses the focus", async () => {
    await host.page.evaluate(() =>
      document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Super", code: "OSLeft", bubbles: true })),
    );
    await arm();
    await send(tap("j", "KeyJ", ctrl));
    assert.equal(await field(), "Ctrl+Super+J");

    // Its key-up lost while the window had no focus: it must not stay held.
    await host.page.evaluate(() => window.dispatchEvent(new FocusEvent("blur")));
    await arm();
    await send(tap("j", "KeyJ", ctrl));
    assert.equal(await field(), "Ctrl+J");
  });

  test("a Super chord is saved as recorded", async () => {
    await arm();
    await send(withSuper(tap("k", "KeyK", ctrl), ctrl));
    await host.page.click("#save-btn");
    await host.waitForCall("save_settings", 1);
    assert.equal((await host.calls("save_settings"))[0].args.shortcutKey, "Ctrl+Super+K");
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

  test("while recording, Tab neither moves the focus nor becomes a shortcut alone", async () => {
    await host.page.click("#shortcut-input");
    await host.page.keyboard.press("Tab");
    assert.equal(await field(), PROMPT);
    assert.equal(await focused(), "shortcut-input");
    await host.page.keyboard.press("Alt+Tab");
    assert.equal(await field(), "Alt+Tab");
  });

  test("keys that would swallow typing, AltGr and unknown keys are refused and recording goes on", async () => {
    const status = () =>
      host.page.evaluate(() => {
        const line = document.getElementById("status");
        return { text: line.textContent, color: line.style.color };
      });
    const refusals = [
      ["KeyA", REFUSED_ALONE],
      ["Shift+KeyA", REFUSED_ALONE],
      ["Digit5", REFUSED_ALONE],
      ["Space", REFUSED_ALONE],
      ["Shift+Space", REFUSED_ALONE],
      ["Enter", REFUSED_ALONE],
      ["Escape", REFUSED_ALONE],
      ["Backspace", REFUSED_ALONE],
      ["ArrowLeft", REFUSED_ALONE],
      ["Numpad1", REFUSED_ALONE],
      ["Shift+Digit1", REFUSED_ALONE],
    ];
    await host.page.click("#shortcut-input");
    for (const [press, message] of refusals) {
      await host.page.evaluate(() => {
        document.getElementById("status").textContent = "";
      });
      await host.page.keyboard.press(press);
      assert.equal(await field(), PROMPT, press);
      assert.deepEqual(await status(), { text: message, color: RED }, press);
    }
    // Presses as an AZERTY layout reports AltGr: the key of its own, then the
    // symbol; and as engines that carry it in the modifier state.
    const dispatched = [
      [[{ key: "AltGraph", code: "AltRight" }, { key: "~", code: "Digit2", ctrlKey: true }], REFUSED_ALT_GRAPH],
      [[{ key: "@", code: "Digit0", ctrlKey: true, modifierAltGraph: true }], REFUSED_ALT_GRAPH],
      [[{ key: "Dead", code: "BracketLeft", ctrlKey: true }], REFUSED_UNKNOWN],
      [[{ key: "Convert", code: "Convert", altKey: true }], REFUSED_UNKNOWN],
    ];
    for (const [events, message] of dispatched) {
      await host.page.evaluate((inits) => {
        document.getElementById("status").textContent = "";
        const input = document.getElementById("shortcut-input");
        for (const init of inits)
          input.dispatchEvent(new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true }));
        input.dispatchEvent(new KeyboardEvent("keyup", { key: "AltGraph", code: "AltRight", bubbles: true }));
      }, events);
      assert.equal(await field(), PROMPT, JSON.stringify(events));
      assert.deepEqual(await status(), { text: message, color: RED }, JSON.stringify(events));
    }
    await host.page.keyboard.press("Control+KeyJ");
    assert.equal(await field(), "Ctrl+J");
  });

  test("while the field records, the hot keys stand aside", async () => {
    const recording = async () => (await host.calls("set_shortcut_recording")).map((c) => c.args.recording);
    await host.page.click("#shortcut-input");
    await host.waitForCall("set_shortcut_recording", 1);
    assert.deepEqual(await recording(), [true]);
    await host.page.click("#shortcut-input"); // armed already: no second call
    await host.page.keyboard.press("KeyA"); // refused: still recording
    assert.deepEqual(await recording(), [true]);
    await host.page.keyboard.press("Alt+KeyO");
    await host.waitForCall("set_shortcut_recording", 2);
    assert.deepEqual(await recording(), [true, false]);

    // Leaving the field mid-recording gives the keys back too.
    await host.page.click("#shortcut-input");
    await host.page.click("#page-title");
    await host.waitForCall("set_shortcut_recording", 4);
    assert.deepEqual(await recording(), [true, false, true, false]);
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
    await host.nextRender();
    assert.equal(await field(), "Ctrl+Shift+L");
    assert.equal((await host.calls("get_settings")).length, loadsBefore);
  });
});
