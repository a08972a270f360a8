// The "AI Agent" section: the service address, key and model, the model-type badge and the
// detect button. After the AI settings change, "ai-settings-changed" tells the capsule page to
// read them again.
import { emit, invoke } from "../bridge.js";
import { saveSteps } from "./save.js";
import { STATUS_ERROR_MS, errorText, showStatus } from "./status.js";

const MUTED = "#93a4c8";
const BADGES = Object.freeze({
  reasoning: ["✅ 思考模型", "#39d98a"],
  ordinary: ["普通模型", MUTED],
  undetected: ["未检测", MUTED],
  detecting: ["检测中...", MUTED],
  failed: ["检测失败", "#ff6f7f"],
});
const DETECT_LABEL = "检测模型类型";

const byId = (id) => document.getElementById(id);

function setBadge(state) {
  const [text, color] = BADGES[state];
  const badge = byId("ai-model-type-result");
  badge.textContent = text;
  badge.style.color = color;
}

const badgeFor = (reply) => (reply?.is_reasoning_model === true ? "reasoning" : "ordinary");

// The three fields, trimmed, under the ai_save_settings argument keys.
function aiFields() {
  return {
    apiUrl: byId("ai-api-url").value.trim(),
    apiKey: byId("ai-api-key").value.trim(),
    model: byId("ai-model").value.trim(),
  };
}

const allFilled = (fields) => Boolean(fields.apiUrl && fields.apiKey && fields.model);
const anyFilled = (fields) => Boolean(fields.apiUrl || fields.apiKey || fields.model);

const announceChange = () => emit("ai-settings-changed", {});

// A step of the settings load: the key arrives masked and goes back masked unless retyped,
// which keeps the stored key.
export async function loadAiSettings() {
  let reply;
  try {
    reply = await invoke("ai_get_settings");
  } catch (error) {
    console.error("加载 AI 设置失败:", error);
    return;
  }
  const text = (value) => (typeof value === "string" ? value : "");
  byId("ai-api-url").value = text(reply?.api_url);
  byId("ai-api-key").value = text(reply?.api_key);
  byId("ai-model").value = text(reply?.model);
  if (reply?.is_reasoning_model === true) setBadge("reasoning");
  else setBadge(text(reply?.model) ? "ordinary" : "undetected");
}

// Runs without being awaited: the save flow goes on, and only the badge shows the outcome.
function detectInBackground() {
  setBadge("detecting");
  invoke("ai_detect_model_type").then(
    (reply) => {
      setBadge(badgeFor(reply));
      announceChange().catch((error) => console.warn("ai-settings-changed:", error));
    },
    () => setBadge("failed"),
  );
}

// The save flow's AI step. With all three fields empty the stored AI settings stay as they are.
export async function saveAiSettings() {
  const fields = aiFields();
  if (!anyFilled(fields)) return;
  await invoke("ai_save_settings", fields);
  await announceChange();
  if (allFilled(fields)) detectInBackground();
}

async function detectModelType(button) {
  const fields = aiFields();
  if (!allFilled(fields)) {
    showStatus("请先填写完整的 AI 配置", true);
    return;
  }
  const label = button.textContent;
  button.disabled = true;
  button.textContent = "检测中...";
  setBadge("detecting");
  try {
    await invoke("ai_save_settings", fields);
    const reply = await invoke("ai_detect_model_type");
    const state = badgeFor(reply);
    setBadge(state);
    showStatus(state === "reasoning" ? "检测完成：这是一个思考模型" : "检测完成：这是一个普通模型");
    await announceChange().catch((error) => console.warn("ai-settings-changed:", error));
  } catch (error) {
    setBadge("failed");
    showStatus(`检测失败: ${errorText(error)}`, true, STATUS_ERROR_MS);
  } finally {
    button.disabled = false;
    button.textContent = label || DETECT_LABEL;
  }
}

export function initAiSection(root = document) {
  const button = root.getElementById("ai-detect-btn");
  button.addEventListener("click", () => detectModelType(button));
  // Right behind the general settings: the link handlers' step stays the last one.
  saveSteps.splice(1, 0, saveAiSettings);
}
