// The colour of the bar shown while the capsule is minimised (the settings' indicator colour).
import { byId } from "./dom.js";

const SIX_DIGIT_HEX = /^#[0-9a-fA-F]{6}$/;

// Only the "#rrggbb" form the colour field produces: the alpha suffixes are appended to it.
export function applyIndicatorColor(color) {
  if (typeof color !== "string" || !SIX_DIGIT_HEX.test(color)) return false;
  const bar = byId("collapsed-indicator");
  bar.style.background = `linear-gradient(90deg, ${color}dd, ${color}, ${color}dd)`;
  bar.style.boxShadow = `0 0 8px ${color}80`;
  return true;
}
