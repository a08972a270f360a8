// Elements of the AI message list: user messages, assistant bubbles, error bubbles and the
// reasoning section. Native and user text always goes in as text; only the rendered answer
// (sanitised by ai-markdown.js) is set as markup, by the panel.
import { byId } from "./dom.js";

// As many as the conversation history keeps: older messages leave the list as new ones come.
const MAX_MESSAGES = 40;

export const messageList = () => byId("agent-messages");

export function scrollToEnd() {
  const list = messageList();
  list.scrollTop = list.scrollHeight;
}

function contentElement(extraClass) {
  const content = document.createElement("div");
  content.className = extraClass ? `message-content ${extraClass}` : "message-content";
  return content;
}

function appendMessage(kind) {
  const message = document.createElement("div");
  message.className = `agent-message ${kind}`;
  const list = messageList();
  list.appendChild(message);
  while (list.children.length > MAX_MESSAGES) list.firstElementChild.remove();
  return message;
}

export function appendUserMessage(text) {
  const content = contentElement();
  content.textContent = text;
  appendMessage("user").appendChild(content);
  scrollToEnd();
}

export function appendAssistantBubble() {
  const bubble = appendMessage("assistant");
  scrollToEnd();
  return bubble;
}

// The bubble's answer element: the one it has, or a new one that fades in.
export function answerContentOf(bubble) {
  const existing = bubble.querySelector(":scope > .message-content");
  if (existing) return existing;
  const content = contentElement("token-fade");
  bubble.appendChild(content);
  return content;
}

export function appendErrorBubble(text, fontSize = "") {
  const content = contentElement();
  content.textContent = text;
  content.style.color = "#ff6b6b";
  if (fontSize) content.style.fontSize = fontSize;
  appendMessage("assistant").appendChild(content);
  scrollToEnd();
}

// The collapsed reasoning section, placed above the bubble's answer when there is one.
// Returns its text and time elements.
export function buildThinkingSection(bubble) {
  const section = document.createElement("div");
  section.className = "thinking-section active";
  const header = document.createElement("div");
  header.className = "thinking-header";
  const label = document.createElement("span");
  label.className = "thinking-label";
  label.textContent = "思考中...";
  const time = document.createElement("span");
  time.className = "thinking-time";
  time.textContent = "0.0s";
  const toggle = document.createElement("span");
  toggle.className = "thinking-toggle";
  toggle.textContent = "▼";
  header.append(label, time, toggle);
  const text = document.createElement("div");
  text.className = "thinking-content";
  section.append(header, text);
  section.addEventListener("click", () => {
    const expanded = section.classList.toggle("expanded");
    toggle.textContent = expanded ? "▲" : "▼";
  });
  const answer = bubble.querySelector(":scope > .message-content");
  if (answer) bubble.insertBefore(section, answer);
  else bubble.appendChild(section);
  scrollToEnd();
  return { section, text, label, time };
}
