// Loading the stored values into the form. Saving stays disabled until one
// load has worked, so a failed load can never store the form's placeholders.
import { invoke } from "../bridge.js";
import { loadAiSettings } from "./ai.js";
import { fillGeneralSettings } from "./form.js";
import { STATUS_ERROR_MS, errorText, showStatus } from "./status.js";
import { showWeatherCity } from "./weather.js";

let loaded = false;

export function settingsLoaded() {
  return loaded;
}

function enableSaving() {
  loaded = true;
  const button = document.getElementById("save-btn");
  button.disabled = false;
  button.removeAttribute("title");
}

export async function loadSettings() {
  let settings;
  try {
    settings = await invoke("get_settings");
  } catch (error) {
    // The form keeps what it had; without stored values there is nothing safe to save.
    console.warn("get_settings:", error);
    if (!loaded) {
      document.getElementById("save-btn").title = "设置未能加载，暂时无法保存";
      showStatus(`加载设置失败: ${errorText(error)}`, true, STATUS_ERROR_MS);
    }
    return;
  }
  fillGeneralSettings(settings);
  await loadAiSettings();
  showWeatherCity(settings);
  enableSaving();
}
