// Shared data of the settings page tests: a full get_settings reply and the
// status line's two colours.
export const STORED_SETTINGS = Object.freeze({
  clipboard_enabled: true,
  shortcut_key: "Ctrl+Shift+K",
  lyric_mode: "info",
  indicator_color: "#ff8800",
  agent_window_size: "large",
  weather_city: "杭州",
  weather_lat: 30.25,
  weather_lon: 120.16,
  auto_start: false,
});

export const GREEN = "rgb(57, 217, 138)";
export const RED = "rgb(255, 111, 127)";
