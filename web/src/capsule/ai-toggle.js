// Opening and closing the AI panel, and its size. The native side resizes the window
// (set_agent_expanded); height sync stays off meanwhile so the two do not fight.
import { invoke } from "../bridge.js";
import { singleClick } from "./clicks.js";
import { send } from "./commands.js";
import { byId, capsule } from "./dom.js";
import { PANEL_CLOSE_SUPPRESS_MS } from "./height-sync.js";
import { closePanelWindow, openPanelWindow } from "./panel-window.js";

const COLLAPSE_FADE_MS = 100;

export const AGENT_SIZES = Object.freeze({
  small: [380, 400],
  medium: [520, 540],
  large: [620, 640],
});

let currentSize = "medium";
const agentSizeName = () => currentSize;

export function applyAgentSize(size) {
  currentSize = size;
  const [width, height] = AGENT_SIZES[size] ?? AGENT_SIZES.medium;
  const element = capsule();
  element.style.setProperty("--agent-w", `${width}px`);
  element.style.setProperty("--agent-h", `${height}px`);
}

const panelOpen = () => capsule().classList.contains("agent-expanded");

// The window takes a new size only through a close and a reopen.
export async function changeAgentSize(size) {
  applyAgentSize(size);
  if (!panelOpen()) return;
  await invoke("set_agent_expanded", { expanded: false }).catch(() => {});
  send("set_agent_expanded", { expanded: true });
}

function openPanel() {
  const [width, height] = AGENT_SIZES[agentSizeName()] ?? AGENT_SIZES.medium;
  // The window is the panel and 5 px above and below it.
  openPanelWindow("agent-expanded", width, height + 10, () => send("set_agent_expanded", { expanded: true }));
}

function closePanel() {
  const area = byId("agent-area");
  area.classList.add("collapsing");
  setTimeout(() => {
    closePanelWindow("agent-expanded", () => {
      send("set_agent_expanded", { expanded: false });
      setTimeout(() => area.classList.remove("collapsing"), PANEL_CLOSE_SUPPRESS_MS);
    });
  }, COLLAPSE_FADE_MS);
}

const inside = (target, selector) => target instanceof Element && target.closest(selector) !== null;

// Parts of the panel that keep their clicks to themselves while it is folded.
const FOLDED_OWN_CLICKS =
  "#agent-input, #agent-send-btn, #agent-stop-btn, #agent-clear-btn, .thinking-section, #agent-messages, #agent-confirm-dialog";

// A click on the capsule in the agent view: open, only the status bar (not its clear
// button) closes; the panel toggles 250 ms later unless a second click makes it a double click.
export function handleAgentClick(event) {
  const target = event.target;
  if (panelOpen()) {
    if (!inside(target, "#agent-status-bar") || inside(target, "#agent-clear-btn")) return;
  } else if (inside(target, FOLDED_OWN_CLICKS)) {
    return;
  }
  event.stopPropagation();
  singleClick(() => (panelOpen() ? closePanel() : openPanel()));
}
