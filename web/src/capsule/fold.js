// Folding and unfolding as the native side asks ("set-expand").
import { capsule } from "./dom.js";
import { hidePopups, resetView } from "./popups.js";
import { isMinimized, urlListActive } from "./state.js";
import { updateCapsuleSize, updateViewDots } from "./views.js";

export function handleSetExpand(expand) {
  const classes = capsule().classList;
  if (classes.contains("agent-expanded")) {
    // The open panel keeps its size, but the fold is remembered: a notice shown over the
    // panel unfolds the capsule beneath it, and the native side has folded it again. Kept
    // unfolded, the capsule would come back 330 × 74 when the panel closes while the
    // native side takes it for folded and lets clicks through all but its middle.
    if (expand === false) classes.remove("expanded");
    return;
  }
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
