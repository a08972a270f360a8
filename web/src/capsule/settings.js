// The settings the capsule page reads once at start; without a reply the built-in values stay,
// and they are the settings' own defaults (lyric mode "lyric", the green indicator bar).
import { invoke } from "../bridge.js";
import { runSettingsLoaded } from "./hooks.js";
import { applyIndicatorColor } from "./indicator-color.js";
import { setCurrentLyricMode } from "./state.js";

export const DEFAULT_LYRIC_MODE = "lyric";

export function applyStartSettings(settings) {
  const values = settings && typeof settings === "object" ? settings : {};
  setCurrentLyricMode(values.lyric_mode || DEFAULT_LYRIC_MODE);
  if (values.indicator_color) applyIndicatorColor(values.indicator_color);
  runSettingsLoaded(values);
}

export function loadStartSettings() {
  invoke("get_settings").then(applyStartSettings, () => {});
}
