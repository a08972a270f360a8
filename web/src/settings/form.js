// The general settings as the form holds them. Controls of sections that are
// not on the page keep the values last loaded, so a save never overwrites
// them with guesses.

// The settings record's own defaults: what the form shows before a load.
export const SETTINGS_DEFAULTS = Object.freeze({
  clipboard_enabled: false,
  shortcut_key: "Alt+O",
  lyric_mode: "lyric",
  indicator_color: "#2edb67",
  agent_window_size: "medium",
  auto_start: false,
});

const known = { ...SETTINGS_DEFAULTS };

const byId = (id) => document.getElementById(id);

function setChecked(id, value) {
  const control = byId(id);
  if (control) control.checked = value;
}

function setValue(id, value) {
  const control = byId(id);
  if (control) control.value = value;
}

function checked(id, fallback) {
  const control = byId(id);
  return control ? control.checked : fallback;
}

function value(id, fallback) {
  const control = byId(id);
  return control ? control.value : fallback;
}

// Fills the form from a get_settings reply; missing or empty values take the
// record's defaults.
export function fillGeneralSettings(settings) {
  const reply = settings ?? {};
  known.clipboard_enabled = reply.clipboard_enabled === true;
  known.shortcut_key = typeof reply.shortcut_key === "string" ? reply.shortcut_key : SETTINGS_DEFAULTS.shortcut_key;
  known.lyric_mode = reply.lyric_mode || SETTINGS_DEFAULTS.lyric_mode;
  known.indicator_color = reply.indicator_color || SETTINGS_DEFAULTS.indicator_color;
  known.agent_window_size = reply.agent_window_size || SETTINGS_DEFAULTS.agent_window_size;
  known.auto_start = reply.auto_start === true;

  setChecked("clipboard-toggle", known.clipboard_enabled);
  setValue("shortcut-input", known.shortcut_key);
  setValue("lyric-mode", known.lyric_mode);
  setValue("indicator-color", known.indicator_color);
  setValue("agent-window-size", known.agent_window_size);
  setChecked("auto-start-toggle", known.auto_start);
}

// The save_settings arguments other than the shortcut; no weather keys, so a
// save from this page leaves the weather place alone.
export function generalSettingsArgs(shortcutKey) {
  return {
    clipboardEnabled: checked("clipboard-toggle", known.clipboard_enabled),
    shortcutKey,
    lyricMode: value("lyric-mode", known.lyric_mode),
    indicatorColor: value("indicator-color", known.indicator_color),
    agentWindowSize: value("agent-window-size", known.agent_window_size),
    autoStart: checked("auto-start-toggle", known.auto_start),
  };
}
