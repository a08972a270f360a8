// Keeps the window's height in step with the capsule: the window is the capsule's height and
// 10 px more (5 px top padding, 5 px below). While the capsule's height changes, the window
// must never be lower than what the page draws, so it takes the larger of the two ends at
// once, before the first frame of the change, and the final height once the change is over:
// it grows before the capsule and shrinks after it. The panel toggles hold this off while the
// native side animates the window itself.
import { send } from "./commands.js";
import { capsule } from "./dom.js";
import { heightSyncSuppressed, isMinimized, setHeightSyncSuppressed } from "./state.js";

export const PANEL_OPEN_SUPPRESS_MS = 400;
export const PANEL_CLOSE_SUPPRESS_MS = 500;
const MARGIN = 10;

let suppression = 0;
let lastSent = null;

// Suppresses height sync for `ms`; a newer window replaces an older one, so an earlier
// timer never lifts a later suppression early.
export function suppressHeightSync(ms) {
  const token = ++suppression;
  setHeightSyncSuppressed(true);
  setTimeout(() => {
    if (token === suppression) {
      setHeightSyncSuppressed(false);
      // What changed meanwhile is sent now.
      syncHeight();
    }
  }, ms);
}

const pixels = (value) => Number.parseFloat(value);

// The capsule's height as the window must hold it now: the larger end of a running height
// transition, or the height it has; `moving` says which.
function heightToHold(element) {
  let hold = null;
  for (const animation of element.getAnimations()) {
    if (animation.transitionProperty !== "height" || animation.playState === "finished") continue;
    const frames = animation.effect?.getKeyframes?.() ?? [];
    const ends = frames.map((frame) => pixels(frame.height)).filter(Number.isFinite);
    if (ends.length > 0) hold = Math.max(hold ?? 0, ...ends);
  }
  return { height: hold ?? element.getBoundingClientRect().height, moving: hold !== null };
}

export function syncHeight() {
  // While minimised the native side owns the window's size (70 × 12); the shrinking capsule
  // must not pull it back to the 60 px minimum.
  if (heightSyncSuppressed || isMinimized) return;
  const { height: held, moving } = heightToHold(capsule());
  const height = held + MARGIN;
  // Once per change is enough while it runs; at rest every report counts, as the native side
  // may have sized the window meanwhile.
  if (moving && height === lastSent) return;
  lastSent = height;
  send("sync_window_height", { height });
}

export function installHeightSync() {
  const element = capsule();
  // Every frame of a size change; the final size once it is over.
  new ResizeObserver(() => syncHeight()).observe(element);
  // A class change starts its transitions before the next frame is drawn: the window hears of
  // a growing capsule before the capsule grows.
  new MutationObserver(() => syncHeight()).observe(element, { attributes: true, attributeFilter: ["class"] });
  for (const event of ["transitionend", "transitioncancel"]) {
    element.addEventListener(event, (e) => {
      if (e.target === element && e.propertyName === "height") syncHeight();
    });
  }
}
