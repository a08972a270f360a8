// Single and double clicks on the capsule. A view's click toggle waits 250 ms through the
// single-click timer, so the two clicks of a double click toggle nothing; the double click
// cycles the views.
import { capsule } from "./dom.js";
import { consumeMovedMark } from "./drag.js";
import { isDoubleClickExcluded, viewClickHandler } from "./hooks.js";
import { currentView } from "./state.js";
import { cycleView } from "./views.js";

const SINGLE_CLICK_MS = 250;
let singleClickTimer = null;

// Runs `action` 250 ms from now, unless a further click comes first: that click cancels it and
// starts nothing. Returns true when the timer was started.
export function singleClick(action) {
  if (singleClickTimer !== null) {
    cancelSingleClick();
    return false;
  }
  singleClickTimer = setTimeout(() => {
    singleClickTimer = null;
    action();
  }, SINGLE_CLICK_MS);
  return true;
}

export function cancelSingleClick() {
  clearTimeout(singleClickTimer);
  singleClickTimer = null;
}

export function installClicks() {
  const element = capsule();
  element.addEventListener("click", (event) => {
    if (consumeMovedMark()) return;
    viewClickHandler(currentView)?.(event);
  });
  element.addEventListener("dblclick", (event) => {
    if (isDoubleClickExcluded(event.target)) return;
    cancelSingleClick();
    event.stopPropagation();
    cycleView();
  });
}
