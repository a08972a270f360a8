// The music and plug-in sections. The lyric mode select is filled by the general load and
// sent by the general save step; this module adds the InfLink address with its button and the
// repair of the plug-in market's download source.
import { invoke } from "../bridge.js";
import { openExternalUrl } from "./external.js";
import { errorText, showStatus } from "./status.js";
import { trimWhiteSpace } from "./weather.js";

export const INFLINK_URL = "https://github.com/apoint123/inflink-rs";
export const REPAIR_STATUS_MS = 7000;

const byId = (id) => document.getElementById(id);

export function repairSummary(reply) {
  const result = reply ?? {};
  const runtime = result.runtime_patched === true ? "运行时 main.js 已替换" : "运行时 main.js 无需替换";
  const archive = result.archive_patched === true ? "Plugin 包 main.js 已替换" : "Plugin 包 main.js 无需替换";
  return `修复完成（${result.root ?? ""}）：${runtime}，${archive}`;
}

export async function repairMarketSource() {
  const button = byId("install-betterncm-btn");
  const installRoot = trimWhiteSpace(byId("betterncm-path").value);
  const label = button.textContent || "执行 main.js 源修复";
  button.disabled = true;
  button.textContent = "修复中...";
  try {
    const reply = await invoke("install_betterncm_support", { installRoot: installRoot || null });
    showStatus(repairSummary(reply), false, REPAIR_STATUS_MS);
  } catch (error) {
    showStatus(`修复失败: ${errorText(error)}`, true, REPAIR_STATUS_MS);
  } finally {
    button.disabled = false;
    button.textContent = label;
  }
}

export function initMusicSection() {
  byId("inflink-url").textContent = INFLINK_URL;
  byId("open-inflink-btn").addEventListener("click", () => openExternalUrl(INFLINK_URL));
  byId("install-betterncm-btn").addEventListener("click", () => repairMarketSource());
}
