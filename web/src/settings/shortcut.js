// The shortcut recorder: a click arms it, the next key with its modifiers
// becomes the shortcut. Keys are named from the physical key (event.code), so
// Shift+1 records "Shift+1" rather than "!" and Space records "Space", in the
// notation the native hot-key parser reads.

export const SHORTCUT_PROMPT = "请按下快捷键...";

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "AltGraph", "OS", "Super", "Hyper"]);

// Physical punctuation keys, named by the character they carry unshifted.
const PUNCTUATION_CODES = {
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Backquote: "`",
  Comma: ",",
  Period: ".",
  Slash: "/",
};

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
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1];
  match = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (match) return match[1];
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  if (code in PUNCTUATION_CODES) return PUNCTUATION_CODES[code];
  if (code === "NumpadEnter") return "Enter";
  if (NAMED_CODES.has(code)) return code;
  // Keys without a physical name we know: what the keyboard layout says.
  const key = event.key ?? "";
  if (key === " ") return "Space";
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
