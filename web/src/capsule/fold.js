// Folding and unfolding as the native side asks ("set-expand").
import { capsule } from "./dom.js";
import { hidePopups, resetView } from "./popups.js";
import { isMinimized, urlListActive } from "./state.js";
import { updateCapsuleSize, updateViewDots } from "./views.js";

export function handleSetExpand(expand) {
  const classes = capsule().classList;
  if (classes.contains("agent-expanded")) return;
  if (expand === true) {
    if (isMinimized) return;
    classes.add("expanded");
    classes.remove("lyric-collapsed");
    updateViewDots();
    return;
  }
  classes.remove("expanded");
  updateCapsuleSize();
  if (urlListActive) resetView();
  else hidePopups();
}
