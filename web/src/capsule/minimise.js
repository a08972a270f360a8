// Minimising the capsule to the small indicator bar, and restoring it.
import { send } from "./commands.js";
import { byId, capsule } from "./dom.js";
import { isMinimized, setMinimized } from "./state.js";

const SHAPE_CHANGE_MS = 300;

export function minimizeCapsule() {
  if (isMinimized) return;
  setMinimized(true);
  const element = capsule();
  element.classList.add("minimizing");
  setTimeout(() => {
    element.classList.remove("minimizing");
    element.classList.add("minimized");
    document.body.classList.add("minimized");
    send("set_minimized", { minimized: true });
  }, SHAPE_CHANGE_MS);
}

export function restoreCapsule() {
  if (!isMinimized) return;
  setMinimized(false);
  send("set_minimized", { minimized: false });
  const element = capsule();
  document.body.classList.remove("minimized");
  element.classList.remove("minimized");
  element.classList.add("expanding");
  setTimeout(() => element.classList.remove("expanding"), SHAPE_CHANGE_MS);
}

export function installIndicator() {
  byId("collapsed-indicator").addEventListener("click", (event) => {
    event.stopPropagation();
    restoreCapsule();
  });
}
