// The save button: checks the shortcut, then stores each part of the form in
// turn. A rejected step does not hold back the ones after it: one refused
// field (a shortcut the desktop will not give us, say) never costs the user
// the rest of the page. Every refusal is shown once all steps have run.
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
  const failures = [];
  for (const step of steps) {
    try {
      await step(shortcutKey);
    } catch (error) {
      failures.push(errorText(error));
    }
  }
  if (failures.length === 0) showStatus("设置已保存");
  else showStatus(`保存失败: ${failures.join("; ")}`, true, STATUS_ERROR_MS);
}
