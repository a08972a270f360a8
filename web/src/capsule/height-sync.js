// Keeps the window's height in step with the capsule: every size change of the capsule asks
// for a window 10 px taller (5 px top padding, 5 px below). The panel toggles hold this off
// while the native side animates the window itself.
import { send } from "./commands.js";
import { capsule } from "./dom.js";
import { heightSyncSuppressed, isMinimized, setHeightSyncSuppressed } from "./state.js";

export const PANEL_OPEN_SUPPRESS_MS = 400;
export const PANEL_CLOSE_SUPPRESS_MS = 500;

let suppression = 0;

// Suppresses height sync for `ms`; a newer window replaces an older one, so an earlier
// timer never lifts a later suppression early.
export function suppressHeightSync(ms) {
  const token = ++suppression;
  setHeightSyncSuppressed(true);
  setTimeout(() => {
    if (token === suppression) setHeightSyncSuppressed(false);
  }, ms);
}

export function installHeightSync() {
  const observer = new ResizeObserver((entries) => {
    for (const entry of entries) {
      // While minimised the native side owns the window's size (70 × 12); the shrinking
      // capsule must not pull it back to the 60 px minimum.
      if (heightSyncSuppressed || isMinimized) continue;
      send("sync_window_height", { height: entry.contentRect.height + 10 });
    }
  });
  observer.observe(capsule());
}
