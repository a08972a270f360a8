// The three views, their dots, the animated switch between them and the size classes that
// follow the view.
import { invoke } from "../bridge.js";
import { send } from "./commands.js";
import { byId, capsule, VIEW_ELEMENT_IDS, viewElement } from "./dom.js";
import { runViewShown } from "./hooks.js";
import { measureCapsule } from "./measure.js";
import {
  aiEnabled,
  currentLyricMode,
  currentView,
  hasMedia,
  setCurrentView,
  setPreferredView,
} from "./state.js";

const VIEWS = Object.keys(VIEW_ELEMENT_IDS);

const DOT_TITLES = { time: "时间视图", lyric: "歌词视图", agent: "AI 助手视图" };

export function getAvailableViews() {
  const views = ["time"];
  if (hasMedia && currentLyricMode !== "off") views.push("lyric");
  if (aiEnabled) views.push("agent");
  console.log("getAvailableViews called, aiEnabled:", aiEnabled, "views:", views);
  return views;
}

// The dots as they stand: their views in order and the active one.
const dotsShowing = (dots, views) =>
  dots.children.length === views.length &&
  views.every((view, index) => {
    const dot = dots.children[index];
    return dot.dataset.view === view && dot.classList.contains("active") === (view === currentView);
  });

export function updateViewDots() {
  const views = getAvailableViews();
  byId("view-switcher").classList.toggle("has-views", views.length > 1);
  const dots = byId("view-dots");
  // Every lyric update asks again; the same dots are not built anew.
  if (dotsShowing(dots, views)) return;
  dots.replaceChildren();
  for (const view of views) {
    const dot = document.createElement("div");
    dot.className = view === currentView ? "view-dot active" : "view-dot";
    dot.dataset.view = view;
    dot.title = DOT_TITLES[view];
    dot.addEventListener("click", (event) => {
      event.stopPropagation();
      setPreferredView(view);
      setView(view, true);
    });
    dots.appendChild(dot);
  }
}

const cancelAnimations = (element) => element.getAnimations().forEach((a) => a.cancel());

function clearInlineMotion(element) {
  element.style.opacity = "";
  element.style.transform = "";
}

function hideView(element) {
  cancelAnimations(element);
  element.style.display = "none";
  clearInlineMotion(element);
}

// Shows a view's element; a hidden view that shows again is told, so that what it leaves
// unwritten while hidden is brought up to date before its first frame.
function showElement(name) {
  const element = viewElement(name);
  const wasHidden = element.style.display === "none";
  element.style.display = "flex";
  if (wasHidden) runViewShown(name);
}

export function showViewInstantly(view) {
  for (const name of VIEWS) {
    const element = viewElement(name);
    cancelAnimations(element);
    if (name === view) showElement(name);
    else element.style.display = "none";
    clearInlineMotion(element);
  }
}

export function animateViewSwitch(from, to) {
  if (from === to) {
    showViewInstantly(to);
    return;
  }
  for (const name of VIEWS) {
    if (name !== from && name !== to) hideView(viewElement(name));
  }
  const incoming = viewElement(to);
  cancelAnimations(incoming);
  showElement(to);
  const enter = incoming.animate(
    [
      { opacity: 0, transform: "translateY(8px) scale(0.985)" },
      { opacity: 1, transform: "translateY(0) scale(1)" },
    ],
    { duration: 230, easing: "cubic-bezier(0.2, 0.8, 0.2, 1)", fill: "forwards" },
  );
  enter.onfinish = () => {
    if (currentView === to) {
      clearInlineMotion(incoming);
      enter.cancel();
    }
  };

  const outgoing = viewElement(from);
  if (outgoing.style.display === "none" || getComputedStyle(outgoing).display === "none") return;
  cancelAnimations(outgoing);
  const leave = outgoing.animate(
    [
      { opacity: 1, transform: "translateY(0) scale(1)" },
      { opacity: 0, transform: "translateY(-8px) scale(0.985)" },
    ],
    { duration: 160, easing: "cubic-bezier(0.4, 0, 1, 1)", fill: "forwards" },
  );
  leave.onfinish = () => {
    if (currentView === to) hideView(outgoing);
  };
}

export function playSwitchPulse() {
  const element = capsule();
  element.classList.remove("switch-pulse");
  void element.offsetWidth; // a layout in between restarts the animation
  element.classList.add("switch-pulse");
  setTimeout(() => element.classList.remove("switch-pulse"), 360);
}

export function syncCurrentView(view) {
  invoke("set_current_view", { view }).catch((reason) => console.warn("sync current view failed:", reason));
}

export function updateCapsuleSize() {
  const element = capsule();
  const classes = element.classList;
  console.log("updateCapsuleSize called, currentView:", currentView, "expanded:", classes.contains("expanded"));
  if (currentView === "agent") {
    classes.remove("expanded", "lyric-collapsed");
    return;
  }
  if (classes.contains("expanded")) {
    classes.remove("lyric-collapsed", "agent-expanded");
    return;
  }
  classes.remove("agent-expanded");
  classes.toggle("lyric-collapsed", currentView === "lyric" && hasMedia);
}

export function setView(view, animate = true) {
  const old = currentView;
  setCurrentView(view);
  const classes = capsule().classList;
  if (old === "agent" && view !== "agent" && classes.contains("agent-expanded")) {
    classes.remove("agent-expanded");
    setTimeout(() => send("set_agent_expanded", { expanded: false }), 380);
  }
  if (old === "lyric" && view !== "lyric" && classes.contains("music-expanded")) {
    const size = measureCapsule();
    classes.remove("music-expanded");
    send("set_music_expanded", { expanded: false, width: size.width, height: size.height });
  }
  if (animate) animateViewSwitch(old, view);
  else showViewInstantly(view);
  updateCapsuleSize();
  syncCurrentView(view);
  updateViewDots();
}

export function cycleView() {
  const views = getAvailableViews();
  console.log("Available views:", views, "aiEnabled:", aiEnabled);
  if (views.length < 2) return;
  const index = views.indexOf(currentView);
  const next = index === -1 ? views[0] : views[(index + 1) % views.length];
  console.log("Switching from", currentView, "to", next);
  playSwitchPulse();
  setPreferredView(next);
  setView(next, true);
}
