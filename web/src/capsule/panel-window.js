// The window around an opening or closing panel never cuts what the page draws: it takes the
// panel's size before the capsule grows into it, and gives it up only once the capsule has
// shrunk back.
import { capsule } from "./dom.js";
import { PANEL_CLOSE_SUPPRESS_MS, PANEL_OPEN_SUPPRESS_MS, suppressHeightSync } from "./height-sync.js";

// The native side may not resize the window at all; then the page goes on after this long.
const WINDOW_WAIT_MS = 1000;
// Longer than the capsule's size transition (.35s); past it the capsule is taken as shrunk.
const SHRINK_WAIT_MS = 600;
// Long enough to cover a wait for the window or the shrink.
const WHILE_WAITING_MS = Math.max(WINDOW_WAIT_MS, SHRINK_WAIT_MS) + 100;

let pending = null;

function cancelPending() {
  pending?.();
  pending = null;
}

// Runs `step` once `done` holds (checked at once and on each `events` on `target`), or after `ms`.
function when(done, target, events, ms, step) {
  cancelPending();
  const check = () => {
    if (done()) finish();
  };
  const timer = setTimeout(() => finish(), ms);
  const cancel = () => {
    clearTimeout(timer);
    for (const event of events) target.removeEventListener(event, check);
  };
  const finish = () => {
    cancel();
    pending = null;
    step();
  };
  pending = cancel;
  for (const event of events) target.addEventListener(event, check);
  check();
}

// Asks for the panel's window with `askWindow`, then adds `className` once the window holds
// `width` × `height`.
export function openPanelWindow(className, width, height, askWindow) {
  suppressHeightSync(WHILE_WAITING_MS);
  askWindow();
  when(
    () => window.innerWidth >= width && window.innerHeight >= height,
    window,
    ["resize"],
    WINDOW_WAIT_MS,
    () => {
      suppressHeightSync(PANEL_OPEN_SUPPRESS_MS);
      capsule().classList.add(className);
    },
  );
}

const resizing = (element) =>
  element
    .getAnimations()
    .some((a) => ["width", "height"].includes(a.transitionProperty) && a.playState !== "finished");

// Removes `className`, and gives the window up with `releaseWindow` once the capsule has shrunk.
export function closePanelWindow(className, releaseWindow) {
  suppressHeightSync(WHILE_WAITING_MS);
  const element = capsule();
  element.classList.remove(className);
  when(() => !resizing(element), element, ["transitionend", "transitioncancel"], SHRINK_WAIT_MS, () => {
    suppressHeightSync(PANEL_CLOSE_SUPPRESS_MS);
    releaseWindow();
  });
}
