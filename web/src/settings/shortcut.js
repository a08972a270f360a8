// The shortcut recorder: a click arms it, the next key with its modifiers
// becomes the shortcut, in the notation the native hot-key parser reads. A key
// is named as the user's keyboard layout types it (event.key), so on a German
// layout the key labelled Z records "Z" wherever it sits; the native side finds
// that key again in the same layout. Shift with a number-row key records the
// digit ("Shift+1"), since the key stays the 1 key whatever symbol it types.
// Keypad keys record as themselves ("KP_1"), never as the main-row key.
//
// Combinations the native side could not use, or that would swallow the
// user's typing in every other program, are refused here with a message and
// recording goes on; so is a press with a modifier held that the notation has
// no name for, rather than a shortcut without it. While recording, the native
// grabs stand aside so that the key held now reaches the page.
import { invoke } from "../bridge.js";
import { STATUS_ERROR_MS, showStatus } from "./status.js";

export const SHORTCUT_PROMPT = "请按下快捷键...";

export const REFUSED_ALONE =
  "单独的按键会拦截在其他程序中的输入，请配合 Ctrl、Alt 或 Super 使用（功能键和媒体键除外）";
export const REFUSED_ALT_GRAPH = "不支持 AltGr 组合键，请改用 Ctrl、Alt 或 Super 组合";
export const REFUSED_UNKNOWN = "不支持这个按键作为快捷键，请换一个按键";
export const REFUSED_MODIFIER = "不支持按住的修饰键（如 Hyper），请改用 Ctrl、Alt 或 Super 组合";

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "AltGraph", "OS", "Super", "Hyper"]);

// Key names the native side knows, spelled as the browser spells them.
const NAMED_CODES = new Set([
  "Enter", "Tab", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
  "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Space", "CapsLock", "NumLock", "ScrollLock",
  "Pause", "PrintScreen", "ContextMenu", "Help", "AudioVolumeUp", "AudioVolumeDown",
  "AudioVolumeMute", "MediaPlayPause", "MediaStop", "MediaTrackNext", "MediaTrackPrevious",
  "BrowserBack", "BrowserForward", "BrowserRefresh", "BrowserHome", "BrowserSearch", "LaunchMail",
]);

const KEYPAD_CODES = new Map([
  ...Array.from({ length: 10 }, (_, digit) => [`Numpad${digit}`, `KP_${digit}`]),
  ["NumpadDecimal", "KP_Decimal"],
  ["NumpadAdd", "KP_Add"],
  ["NumpadSubtract", "KP_Subtract"],
  ["NumpadMultiply", "KP_Multiply"],
  ["NumpadDivide", "KP_Divide"],
  ["NumpadEnter", "KP_Enter"],
  ["NumpadEqual", "KP_Equal"],
]);

const FUNCTION_KEY = /^F([1-9]|1[0-9]|2[0-4])$/;

// Keys that neither type nor edit text: they may be a shortcut without Ctrl, Alt or Super.
function usableAlone(name) {
  return (
    FUNCTION_KEY.test(name) ||
    /^(Audio|Media|Browser|Launch)/.test(name) ||
    name === "PrintScreen" ||
    name === "Pause" ||
    name === "ScrollLock"
  );
}

// One character: upper case where that is still one character of its own
// kind ("ß" stays, and so does the Turkish "ı", whose capital is the Latin I).
function characterName(key) {
  const upper = key.toUpperCase();
  const staysBeyondAscii = /^[\x00-\x7f]$/.test(upper) === /^[\x00-\x7f]$/.test(key);
  return [...upper].length === 1 && staysBeyondAscii ? upper : key;
}

function keyName(event) {
  const code = event.code ?? "";
  const key = event.key ?? "";
  if (FUNCTION_KEY.test(code)) return code;
  if (KEYPAD_CODES.has(code)) return KEYPAD_CODES.get(code);
  if (NAMED_CODES.has(code)) return code;
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit && event.shiftKey && !/^[0-9]$/.test(key)) return digit[1];
  if (key === " ") return "Space";
  if (/^[\x21-\x7e]$/.test(key)) return key.toUpperCase();
  // A letter of another script (a Cyrillic layout, say): the letter key's
  // place, which the layout's Latin group names.
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter && [...key].length === 1 && /\p{L}/u.test(key) && !/\p{Script=Latin}/u.test(key)) return letter[1];
  return [...key].length === 1 ? characterName(key) : key;
}

// A name the native side reads: one character, a known key name, a function or keypad key.
function knownName(name) {
  if ([...name].length === 1) return /^[^\p{C}\p{Z}]$/u.test(name);
  return NAMED_CODES.has(name) || FUNCTION_KEY.test(name) || /^KP_/.test(name);
}

// Modifiers that some engines report only as keys of their own: WebKitGTK
// names Super "Super" and sets neither metaKey nor the modifier state for it,
// and AltGr may be missing from the state of the key pressed with it. What a
// key types decides what it is, wherever it sits: a keymap may put Alt where
// the Win key was, Super where Alt was, or Ctrl on the Win key. Alt itself is
// followed too, only to settle what a held "Meta" is.
function ownKeyModifier(key) {
  switch (key) {
    case "AltGraph":
      return "altGraph";
    case "Super":
    case "OS":
      return "super";
    case "Hyper":
      return "hyper";
    case "Meta":
      return "meta";
    case "Alt":
      return "alt";
    default:
      return null;
  }
}

// "Meta" is the one ambiguous name: X types it for Shift with an Alt key
// (which stays Alt, wherever that key sits), some keymaps for the Win key
// (which is Super there), and Chromium for the Win key.
const WIN_KEY_CODES = new Set(["OSLeft", "OSRight", "MetaLeft", "MetaRight"]);

// Follows the modifiers that come as keys of their own, each key by itself
// (its place, or its name where it has no place), from its key-down to its
// key-up anywhere in the page: with both Super keys down, letting go of one
// leaves Super held. A key-up may name the key differently from its key-down
// (X's "Meta" comes up as "Alt" once Shift is let go), so it is matched by
// place. A modifier pressed before the field was armed still counts. What is
// held while the page cannot see the keys is unknown, so losing the focus
// forgets it all: a key-up missed then must never leave a modifier stuck for a
// later recording.
export function trackOwnKeyModifiers(target) {
  const held = new Map();
  const identity = (event) => event.code || event.key;
  const forget = () => held.clear();
  const pressed = (event) => {
    const modifier = ownKeyModifier(event.key);
    if (modifier) held.set(identity(event), { modifier, code: event.code ?? "" });
  };
  const released = (event) => {
    held.delete(identity(event));
  };
  // Capturing, so the state is current before the field sees the key.
  target.addEventListener("keydown", pressed, true);
  target.addEventListener("keyup", released, true);
  target.addEventListener("blur", forget);
  target.addEventListener("pagehide", forget);
  return held;
}

// The modifiers that the keys in `held` add to the key press `event`. A held
// "Meta" is Alt when the press says Alt and no key that types Alt is down;
// otherwise a "Meta" on the Win key's place is Super, on the Alt key's Alt.
function heldModifiers(event, held) {
  const keys = [...held.values()];
  const holds = (modifier) => keys.some((key) => key.modifier === modifier);
  const altFromMeta = event.altKey && !holds("alt");
  const metaAsSuper = !altFromMeta && keys.some((key) => key.modifier === "meta" && WIN_KEY_CODES.has(key.code));
  return { altGraph: holds("altGraph"), hyper: holds("hyper"), super: holds("super") || metaAsSuper };
}

// What a key press records: { shortcut } with the text, { refusal } with the
// reason it cannot be a shortcut, or null while only modifiers are held.
// `heldKeys` is what trackOwnKeyModifiers follows.
export function recordKeyEvent(event, heldKeys = new Map()) {
  if (MODIFIER_KEYS.has(event.key)) return null;
  const state = (name) => event.getModifierState?.(name) === true;
  const held = heldModifiers(event, heldKeys);
  if (held.altGraph || state("AltGraph")) return { refusal: REFUSED_ALT_GRAPH };
  if (held.hyper || state("Hyper")) return { refusal: REFUSED_MODIFIER };
  const name = keyName(event);
  if (!name || !knownName(name)) return { refusal: REFUSED_UNKNOWN };
  const superKey = held.super || event.metaKey || state("Meta") || state("OS") || state("Super");
  if (!event.ctrlKey && !event.altKey && !superKey && !usableAlone(name)) {
    return { refusal: REFUSED_ALONE };
  }
  const parts = [];
  if (event.ctrlKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  if (superKey) parts.push("Super");
  parts.push(name);
  return { shortcut: parts.join("+") };
}

// The shortcut text for a key press, or null when it records nothing.
export function shortcutFromKeyEvent(event) {
  return recordKeyEvent(event)?.shortcut ?? null;
}

// The native grabs stand aside while recording; a failure leaves them as they are.
function holdHotkeys(recording) {
  invoke("set_shortcut_recording", { recording }).catch((error) =>
    console.warn("set_shortcut_recording:", error),
  );
}

// Wires the recorder to the field. `onAbandon` runs when the field loses the
// focus in the middle of a recording.
export function initShortcutRecorder(input, { onAbandon }) {
  let recordingShortcut = false;
  const held = trackOwnKeyModifiers(window);

  const stopRecording = () => {
    recordingShortcut = false;
    input.classList.remove("recording");
    holdHotkeys(false);
  };

  input.addEventListener("click", () => {
    if (!recordingShortcut) holdHotkeys(true);
    recordingShortcut = true;
    input.value = SHORTCUT_PROMPT;
    input.classList.add("recording");
  });

  input.addEventListener("keydown", (event) => {
    if (!recordingShortcut) return;
    event.preventDefault();
    const recorded = recordKeyEvent(event, held);
    if (recorded === null) return;
    if (recorded.refusal) {
      showStatus(recorded.refusal, true, STATUS_ERROR_MS);
      return;
    }
    input.value = recorded.shortcut;
    stopRecording();
  });

  input.addEventListener("blur", () => {
    if (!recordingShortcut) return;
    stopRecording();
    onAbandon();
  });

  // A page that goes away mid-recording gives the keys back.
  window.addEventListener("pagehide", () => {
    if (recordingShortcut) stopRecording();
  });

  return { isRecording: () => recordingShortcut };
}
