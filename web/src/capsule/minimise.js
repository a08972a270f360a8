// Minimising the capsule to the small indicator bar, and restoring it.
import { send } from "./commands.js";
import { byId, capsule } from "./dom.js";
import { isMinimized, setMinimized } from "./state.js";

const SHAPE_CHANGE_MS = 300;
// The window's width once minimised and once restored.
const MINIMISED_WIDTH = 70;
const NORMAL_WIDTH = 340;
// The native side may not animate the window at all; then the page goes on after this long.
const WINDOW_WAIT_MS = 1000;

let cancelWindowWait = null;

const BAR_GONE_FRAMES = 3;

function afterFrames(count, step) {
  if (count === 0) step();
  else requestAnimationFrame(() => afterFrames(count - 1, step));
}

// Runs `step` once the window's width `fits`, or after WINDOW_WAIT_MS. The window steps to its
// new size before the page is drawn for it, so what is drawn for one size must not show while
// the window has another: the bar and the growing capsule wait for their window.
function whenWindowWidth(fits, step) {
  cancelWindowWait?.();
  const onResize = () => {
    if (fits(window.innerWidth)) run();
  };
  const timer = setTimeout(() => run(), WINDOW_WAIT_MS);
  const cancel = () => {
    clearTimeout(timer);
    window.removeEventListener("resize", onResize);
    cancelWindowWait = null;
  };
  const run = () => {
    cancel();
    step();
  };
  cancelWindowWait = cancel;
  window.addEventListener("resize", onResize);
  onResize();
}

export function minimizeCapsule() {
  if (isMinimized) return;
  setMinimized(true);
  const element = capsule();
  element.classList.add("minimizing");
  setTimeout(() => {
    element.classList.remove("minimizing");
    element.classList.add("minimized");
    send("set_minimized", { minimized: true });
    whenWindowWidth(
      (width) => width <= MINIMISED_WIDTH,
      () => document.body.classList.add("minimized"),
    );
  }, SHAPE_CHANGE_MS);
}

export function restoreCapsule() {
  if (!isMinimized) return;
  setMinimized(false);
  const element = capsule();
  // The bar goes first: drawn once more while the window grows, it would stand off its centre.
  // A few frames pass before the window starts to grow, so the one without it reaches the screen.
  document.body.classList.remove("minimized");
  afterFrames(BAR_GONE_FRAMES, () => send("set_minimized", { minimized: false }));
  whenWindowWidth(
    (width) => width >= NORMAL_WIDTH,
    () => {
      element.classList.remove("minimized");
      element.classList.add("expanding");
      setTimeout(() => element.classList.remove("expanding"), SHAPE_CHANGE_MS);
    },
  );
}

export function installIndicator() {
  byId("collapsed-indicator").addEventListener("click", (event) => {
    event.stopPropagation();
    restoreCapsule();
  });
}
