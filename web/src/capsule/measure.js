// The capsule's on-screen size as the window needs it: the page's top padding and 5 px below
// are added to the height.
import { capsule } from "./dom.js";

export function measureCapsule() {
  const rect = capsule().getBoundingClientRect();
  const padding = Number.parseFloat(getComputedStyle(document.body).paddingTop);
  const topPadding = Number.isFinite(padding) ? padding : 0;
  return { width: Math.ceil(rect.width), height: Math.ceil(rect.height + topPadding + 5) };
}
