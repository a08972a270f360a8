// The save button: checks the shortcut, then stores each part of the form in
// turn. A rejected step stops the flow: what was stored before it stays.
import { invoke } from "../bridge.js";
import { generalSettingsArgs } from "./form.js";
import { SHORTCUT_PROMPT } from "./shortcut.js";
import { STATUS_ERROR_MS, errorText, showStatus } from "./status.js";

async function saveGeneralSettings(shortcutKey) {
  await invoke("save_settings", generalSettingsArgs(shortcutKey));
}

// In order: the general settings, then each section that saves its own part
// (the AI settings and the link handlers add their steps here).
export const saveSteps = [saveGeneralSettings];

export async function saveAllSettings(steps = saveSteps) {
  const shortcutKey = document.getElementById("shortcut-input").value.trim();
  if (!shortcutKey || shortcutKey === SHORTCUT_PROMPT) {
    showStatus("请先设置快捷键", true);
    return;
  }
  try {
    for (const step of steps) await step(shortcutKey);
    showStatus("设置已保存");
  } catch (error) {
    showStatus(`保存失败: ${errorText(error)}`, true, STATUS_ERROR_MS);
  }
}
