// The shortcut recorder: a click arms it, the next key with its modifiers
// becomes the shortcut, in the notation the native hot-key parser reads. A key
// is named as the user's keyboard layout types it (event.key), so on a German
// layout the key labelled Z records "Z" wherever it sits; the native side finds
// that key again in the same layout. Shift with a number-row key records the
// digit ("Shift+1"), since the key stays the 1 key whatever symbol it types.

export const SHORTCUT_PROMPT = "请按下快捷键...";

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "AltGraph", "OS", "Super", "Hyper"]);

// Key names the native side knows, spelled as the browser spells them.
const NAMED_CODES = new Set([
  "Enter", "Tab", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
  "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Space", "CapsLock", "NumLock", "ScrollLock",
  "Pause", "PrintScreen", "ContextMenu", "Help", "AudioVolumeUp", "AudioVolumeDown",
  "AudioVolumeMute", "MediaPlayPause", "MediaStop", "MediaTrackNext", "MediaTrackPrevious",
  "BrowserBack", "BrowserForward", "BrowserRefresh", "BrowserHome", "BrowserSearch", "LaunchMail",
]);

function keyName(event) {
  const code = event.code ?? "";
  const key = event.key ?? "";
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  if (code === "NumpadEnter") return "Enter";
  if (NAMED_CODES.has(code)) return code;
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit && event.shiftKey && !/^[0-9]$/.test(key)) return digit[1];
  if (key === " ") return "Space";
  if (/^[\x21-\x7e]$/.test(key)) return key.toUpperCase();
  // A letter outside ASCII (a Cyrillic layout, say): the letter key's place,
  // which the layout's Latin group names.
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  return key.length === 1 ? key.toUpperCase() : key;
}

// The shortcut text for a key press, or null while only modifiers are held.
export function shortcutFromKeyEvent(event) {
  if (MODIFIER_KEYS.has(event.key)) return null;
  const name = keyName(event);
  if (!name || name === "Unidentified" || name === "Dead") return null;
  const parts = [];
  if (event.ctrlKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  if (event.metaKey) parts.push("Super");
  parts.push(name);
  return parts.join("+");
}

// Wires the recorder to the field. `onAbandon` runs when the field loses the
// focus in the middle of a recording.
export function initShortcutRecorder(input, { onAbandon }) {
  let recordingShortcut = false;

  input.addEventListener("click", () => {
    recordingShortcut = true;
    input.value = SHORTCUT_PROMPT;
    input.classList.add("recording");
  });

  input.addEventListener("keydown", (event) => {
    if (!recordingShortcut) return;
    event.preventDefault();
    const shortcut = shortcutFromKeyEvent(event);
    if (shortcut === null) return;
    input.value = shortcut;
    recordingShortcut = false;
    input.classList.remove("recording");
  });

  input.addEventListener("blur", () => {
    if (!recordingShortcut) return;
    recordingShortcut = false;
    input.classList.remove("recording");
    onAbandon();
  });

  return { isRecording: () => recordingShortcut };
}
