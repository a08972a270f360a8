// Plug-in points for the feature views (music, weather, privacy, address list, AI), so they
// attach to the shell without changing it.
import { currentView } from "./state.js";
import { capsule } from "./dom.js";

const viewClickHandlers = new Map();
const timeHoverHandlers = [];
const viewShownHandlers = [];
const settingsHandlers = [];
const startHandlers = [];

// A click on the capsule in `view` (not the first click after a drag) goes to handler(event).
export function onViewClick(view, handler) {
  viewClickHandlers.set(view, handler);
}
export const viewClickHandler = (view) => viewClickHandlers.get(view);

// The pointer entered the time view (the clock refreshes itself; the weather adds its own).
export function onTimeHover(handler) {
  timeHoverHandlers.push(handler);
}
export const runTimeHover = () => timeHoverHandlers.forEach((h) => h());

// A view begins to show (it was hidden); handler(view) with its name.
export function onViewShown(handler) {
  viewShownHandlers.push(handler);
}
export const runViewShown = (view) => viewShownHandlers.forEach((h) => h(view));

// The settings read once at start (the `get_settings` reply).
export function onSettingsLoaded(handler) {
  settingsHandlers.push(handler);
}
export const runSettingsLoaded = (settings) => settingsHandlers.forEach((h) => h(settings));

// Start steps of a feature view, run after the shell's own.
export function onStart(handler) {
  startHandlers.push(handler);
}
export const runStart = () => startHandlers.forEach((h) => h());

// Elements that keep their own press and double click: no drag starts there and a double
// click there does not cycle the view. `when` limits an entry to a state of the page.
const interactiveTargets = [
  { selector: "#url-list .url-item" },
  { selector: "#notice-area" },
  { selector: ".media-btn, .mp-btn" },
  { selector: ".view-dot" },
  {
    selector: "#agent-input, #agent-send-btn, #agent-stop-btn, #agent-clear-btn",
    pressOnlyWhen: () => currentView === "agent" && capsule().classList.contains("agent-expanded"),
  },
];

export function addInteractiveTarget(selector, pressOnlyWhen = undefined) {
  interactiveTargets.push({ selector, pressOnlyWhen });
}

const inside = (target, selector) => target instanceof Element && target.closest(selector) !== null;

export const isPressExcluded = (target) =>
  interactiveTargets.some((t) => inside(target, t.selector) && (!t.pressOnlyWhen || t.pressOnlyWhen()));

export const isDoubleClickExcluded = (target) => interactiveTargets.some((t) => inside(target, t.selector));
