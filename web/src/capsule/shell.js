// The capsule page's shell: wires the pieces together at start and offers the operations and
// state that the feature views use, both as module exports and as the `shell` object.
import { byId } from "./dom.js";
import { installClicks, singleClick, cancelSingleClick } from "./clicks.js";
import { installClip } from "./clip.js";
import { installDrawnShape } from "./drawn-shape.js";
import { formatDate, formatTime, startClock, updateClock } from "./clock.js";
import { installContextMenu, handleContextMenuAction } from "./context-menu.js";
import { installDrag } from "./drag.js";
import { onEvent, listenToPageEvents, PAGE_EVENTS } from "./events.js";
import { handleSetExpand } from "./fold.js";
import {
  PANEL_CLOSE_SUPPRESS_MS,
  PANEL_OPEN_SUPPRESS_MS,
  installHeightSync,
  suppressHeightSync,
} from "./height-sync.js";
import {
  addInteractiveTarget,
  onSettingsLoaded,
  onStart,
  onTimeHover,
  onViewClick,
  runStart,
  runTimeHover,
} from "./hooks.js";
import { applyIndicatorColor } from "./indicator-color.js";
import { measureCapsule } from "./measure.js";
import { installIndicator, minimizeCapsule, restoreCapsule } from "./minimise.js";
import { handleNoticeTimeout, hidePopups, resetView, showNoticePopup } from "./popups.js";
import { loadStartSettings } from "./settings.js";
import * as state from "./state.js";
import {
  cycleView,
  getAvailableViews,
  setView,
  showViewInstantly,
  syncCurrentView,
  updateCapsuleSize,
  updateViewDots,
} from "./views.js";

export {
  PAGE_EVENTS,
  PANEL_CLOSE_SUPPRESS_MS,
  PANEL_OPEN_SUPPRESS_MS,
  addInteractiveTarget,
  applyIndicatorColor,
  cancelSingleClick,
  cycleView,
  formatDate,
  formatTime,
  getAvailableViews,
  hidePopups,
  measureCapsule,
  minimizeCapsule,
  onEvent,
  onSettingsLoaded,
  onStart,
  onTimeHover,
  onViewClick,
  resetView,
  restoreCapsule,
  setView,
  showNoticePopup,
  singleClick,
  suppressHeightSync,
  updateCapsuleSize,
  updateClock,
  updateViewDots,
};
export {
  aiEnabled,
  currentLyricMode,
  currentView,
  hasMedia,
  heightSyncSuppressed,
  isMinimized,
  preferredView,
  setAiEnabled,
  setCurrentLyricMode,
  setHasMedia,
  setHeightSyncSuppressed,
  setPreferredView,
  setUrlListActive,
  urlListActive,
} from "./state.js";

// The same operations and state on one object; the state flags read and write through to the
// page-wide state.
export const shell = Object.freeze({
  get currentView() { return state.currentView; },
  get preferredView() { return state.preferredView; },
  set preferredView(view) { state.setPreferredView(view); },
  get hasMedia() { return state.hasMedia; },
  set hasMedia(value) { state.setHasMedia(value); },
  get currentLyricMode() { return state.currentLyricMode; },
  set currentLyricMode(mode) { state.setCurrentLyricMode(mode); },
  get aiEnabled() { return state.aiEnabled; },
  set aiEnabled(value) { state.setAiEnabled(value); },
  get isMinimized() { return state.isMinimized; },
  get urlListActive() { return state.urlListActive; },
  set urlListActive(value) { state.setUrlListActive(value); },
  get heightSyncSuppressed() { return state.heightSyncSuppressed; },
  set heightSyncSuppressed(value) { state.setHeightSyncSuppressed(value); },
  setView,
  updateViewDots,
  measureCapsule,
  getAvailableViews,
  formatDate,
  formatTime,
  cycleView,
  updateCapsuleSize,
  resetView,
  hidePopups,
  showNoticePopup,
  minimizeCapsule,
  restoreCapsule,
  suppressHeightSync,
  applyIndicatorColor,
  singleClick,
  cancelSingleClick,
  onEvent,
  onViewClick,
  onTimeHover,
  onSettingsLoaded,
  onStart,
  addInteractiveTarget,
});

function registerShellEvents() {
  onEvent("context-menu-action", handleContextMenuAction);
  onEvent("set-expand", handleSetExpand);
  onEvent("show-notice", showNoticePopup);
  onEvent("notice-timeout", handleNoticeTimeout);
  onEvent("reset-view", resetView);
  onEvent("indicator-color-changed", applyIndicatorColor);
}

let started = false;

export function startShell() {
  if (started) return;
  started = true;
  window.capsuleShell = shell;
  registerShellEvents();
  listenToPageEvents();
  loadStartSettings();
  startClock();
  byId("time-wrapper").addEventListener("mouseenter", runTimeHover);
  showViewInstantly("time");
  syncCurrentView("time");
  installHeightSync();
  installClip();
  installDrawnShape();
  installDrag();
  installClicks();
  installContextMenu();
  installIndicator();
  runStart();
}
