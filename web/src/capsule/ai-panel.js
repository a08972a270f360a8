// The AI view of the capsule: folded it shows "AI"; open, a chat panel that sends messages,
// streams the answer (rendered Markdown with formulas and highlighted code) and the model's
// reasoning, stops answers and clears the history.
import { invoke } from "../bridge.js";
import { createAnswerDrawing } from "./ai-answer-drawing.js";
import {
  answerContentOf,
  appendAssistantBubble,
  appendErrorBubble,
  appendUserMessage,
  buildThinkingSection,
  messageList,
} from "./ai-bubbles.js";
import { applyAgentSize, changeAgentSize, handleAgentClick } from "./ai-toggle.js";
import { byId, capsule } from "./dom.js";
import { onEvent } from "./events.js";
import { onSettingsLoaded, onStart, onViewClick } from "./hooks.js";
import { aiEnabled, setAiEnabled } from "./state.js";
import { updateViewDots } from "./views.js";

const THINKING_TICK_MS = 100;
const STATE_CLASSES = ["agent-idle", "agent-thinking", "agent-generating", "agent-error"];

let agentBusy = false;
let currentAnswerBubble = null;
let currentAnswerContent = null;
let answerDrawing = null;
// An ended answer may still be drawing its rest; a new answer in its bubble stops it.
let endedDrawing = null;
let thinkingContent = null;
let thinkingStartedAt = 0;
let thinkingClock = null;
// Counts answers ended by "completed" or "error". A stop's reply that comes after its answer
// already ended must not put "已停止" over the label that ending set.
let answersEnded = 0;

const errorText = (error) => (error instanceof Error ? error.message : String(error));
const seconds = (since) => `${((Date.now() - since) / 1000).toFixed(1)}s`;

export function setAgentState(state) {
  const classes = capsule().classList;
  classes.remove(...STATE_CLASSES);
  if (state !== "idle") classes.add(`agent-${state}`);
}

export function setAgentStatusLabel(text, isError = false) {
  const label = byId("agent-status-label");
  label.textContent = text;
  let extra = "";
  if (isError) extra = " error";
  else if (text === "思考中...") extra = " thinking";
  else if (text === "生成中...") extra = " generating";
  label.className = `agent-status-label${extra}`;
}

function setBusy(busy) {
  agentBusy = busy;
  byId("agent-send-btn").style.display = busy ? "none" : "";
  byId("agent-stop-btn").style.display = busy ? "" : "none";
}

function stopThinkingClock() {
  clearInterval(thinkingClock);
  thinkingClock = null;
}

// Shows what arrived so far before the answer is let go.
function flushAnswer() {
  answerDrawing?.finish();
  endedDrawing = answerDrawing ?? endedDrawing;
  answerDrawing = null;
}

function forgetAnswer() {
  flushAnswer();
  stopThinkingClock();
  currentAnswerBubble = null;
  currentAnswerContent = null;
  thinkingContent = null;
  thinkingStartedAt = 0;
}

export function createThinkingSection(bubble) {
  const { text, time } = buildThinkingSection(bubble);
  thinkingContent = text;
  thinkingStartedAt = Date.now();
  stopThinkingClock();
  thinkingClock = setInterval(() => {
    if (thinkingStartedAt > 0) time.textContent = seconds(thinkingStartedAt);
  }, THINKING_TICK_MS);
}

export async function sendAgentMessage() {
  const input = byId("agent-input");
  const content = input.value.trim();
  if (!content || agentBusy) return;
  input.value = "";
  appendUserMessage(content);
  setBusy(true);
  // A new message always gets a bubble of its own, even when the previous answer never
  // reached "completed" (stopped, or ended by an error).
  forgetAnswer();
  try {
    await invoke("ai_send_message", { content });
  } catch (error) {
    appendErrorBubble(`错误: ${errorText(error)}`);
    setAgentStatusLabel("发送失败", true);
    setAgentState("error");
    setBusy(false);
  }
}

export function stopAgentGeneration() {
  const endedBefore = answersEnded;
  invoke("ai_stop_generation").then(
    () => {
      if (answersEnded !== endedBefore) return;
      setBusy(false);
      setAgentStatusLabel("已停止");
      setAgentState("idle");
    },
    (error) => console.warn("ai_stop_generation failed:", error),
  );
}

export function showClearConfirm() {
  const dialog = byId("agent-confirm-dialog");
  dialog.classList.add("visible");
  dialog.style.display = "flex";
}

export function hideClearConfirm() {
  const dialog = byId("agent-confirm-dialog");
  dialog.classList.remove("visible");
  dialog.style.display = "none";
}

export function clearAgentHistory() {
  invoke("ai_clear_history").then(
    () => {
      messageList().replaceChildren();
      answerDrawing?.cancel();
      endedDrawing?.cancel();
      answerDrawing = null;
      endedDrawing = null;
      currentAnswerContent = null;
      thinkingContent = null;
      hideClearConfirm();
    },
    (error) => console.warn("ai_clear_history failed:", error),
  );
}

function handleToken(payload) {
  const text = payload?.text;
  if (typeof text !== "string" || text === "") return;
  if (!currentAnswerBubble) currentAnswerBubble = appendAssistantBubble();
  if (!currentAnswerContent) {
    currentAnswerContent = answerContentOf(currentAnswerBubble);
    // An answer begun anew in a bubble replaces what the bubble showed.
    currentAnswerContent.replaceChildren();
    answerDrawing?.cancel();
    if (endedDrawing?.content === currentAnswerContent) endedDrawing.cancel();
    answerDrawing = createAnswerDrawing(currentAnswerContent);
  }
  answerDrawing.add(text);
}

function handleThinkingToken(payload) {
  const text = typeof payload?.text === "string" ? payload.text : "";
  if (!thinkingContent) {
    if (!currentAnswerBubble) currentAnswerBubble = appendAssistantBubble();
    createThinkingSection(currentAnswerBubble);
  }
  thinkingContent.append(text);
}

function finishThinkingSection() {
  const section = thinkingContent?.closest(".thinking-section");
  if (!section || thinkingStartedAt <= 0) return;
  section.classList.remove("active");
  section.querySelector(".thinking-label").textContent = "思考完成";
  section.querySelector(".thinking-time").textContent = seconds(thinkingStartedAt);
}

function handleStatus(payload) {
  switch (payload?.status) {
    case "thinking":
      setAgentStatusLabel("思考中...");
      setAgentState("thinking");
      break;
    case "generating":
      setAgentStatusLabel("生成中...");
      setAgentState("generating");
      stopThinkingClock();
      finishThinkingSection();
      break;
    case "completed":
      answersEnded++;
      setAgentStatusLabel("就绪");
      setAgentState("idle");
      setBusy(false);
      forgetAnswer();
      break;
    case "error": {
      answersEnded++;
      const error = typeof payload.error === "string" ? payload.error : "";
      setAgentStatusLabel(error || "错误", true);
      setAgentState("error");
      stopThinkingClock();
      setBusy(false);
      flushAnswer();
      if (error) appendErrorBubble(`⚠ ${error}`, "12px");
      currentAnswerContent = null;
      thinkingContent = null;
      break;
    }
    default:
      break;
  }
}

// Usable once the service address and the model are set; the key may be missing.
const isConfigured = (reply) => Boolean(reply?.api_url) && Boolean(reply?.model);

async function readAiSettings() {
  const reply = await invoke("ai_get_settings");
  return { enabled: isConfigured(reply), model: typeof reply?.model === "string" ? reply.model : "" };
}

async function loadAtStart() {
  try {
    const { enabled, model } = await readAiSettings();
    setAiEnabled(enabled);
    if (!enabled) return;
    byId("agent-model-name").textContent = model;
    setAgentState("idle");
    setAgentStatusLabel("就绪");
    updateViewDots();
  } catch (error) {
    console.warn("ai_get_settings failed:", error);
  }
}

async function handleSettingsChanged() {
  let settings;
  try {
    settings = await readAiSettings();
  } catch (error) {
    console.warn("ai_get_settings failed:", error);
    return;
  }
  const wasEnabled = aiEnabled;
  setAiEnabled(settings.enabled);
  if (settings.enabled) {
    byId("agent-model-name").textContent = settings.model;
    if (!wasEnabled) {
      setAgentState("idle");
      setAgentStatusLabel("就绪");
    }
  } else {
    capsule().classList.remove("agent-active", ...STATE_CLASSES);
  }
  updateViewDots();
}

function wireControls() {
  const input = byId("agent-input");
  input.addEventListener("keydown", (event) => {
    // Enter that confirms an input method's composition is not a send.
    if (event.key !== "Enter" || event.shiftKey || event.isComposing) return;
    event.preventDefault();
    sendAgentMessage();
  });
  byId("agent-send-btn").addEventListener("click", () => sendAgentMessage());
  byId("agent-stop-btn").addEventListener("click", () => stopAgentGeneration());
  byId("agent-clear-btn").addEventListener("click", () => showClearConfirm());
  byId("agent-confirm-cancel").addEventListener("click", (event) => {
    event.stopPropagation();
    hideClearConfirm();
  });
  byId("agent-confirm-ok").addEventListener("click", (event) => {
    event.stopPropagation();
    clearAgentHistory();
  });
}

export function installAiPanel() {
  onEvent("ai-token", handleToken);
  onEvent("ai-thinking-token", handleThinkingToken);
  onEvent("ai-status", handleStatus);
  onEvent("ai-settings-changed", handleSettingsChanged);
  onEvent("agent-window-size-changed", (size) => changeAgentSize(size));
  onSettingsLoaded((settings) => {
    if (settings.agent_window_size) applyAgentSize(settings.agent_window_size);
  });
  onViewClick("agent", handleAgentClick);
  onStart(() => {
    wireControls();
    loadAtStart();
  });
}
