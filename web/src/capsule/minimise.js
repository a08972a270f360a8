// Minimising the capsule to the small indicator bar, and restoring it.
import { send } from "./commands.js";
import { byId, capsule } from "./dom.js";
import { isMinimized, setMinimized } from "./state.js";

const SHAPE_CHANGE_MS = 300;
// The window's width once minimised and once restored.
const MINIMISED_WIDTH = 70;
const NORMAL_WIDTH = 340;
// The native side keeps the window at least this high.
const MINIMUM_WINDOW_HEIGHT = 60;
const ASK_AGAIN_MS = 100;
// The native side may not animate the window at all; then the page goes on after this long.
const WINDOW_WAIT_MS = 1000;

let cancelWindowWait = null;

const BAR_GONE_FRAMES = 3;

function afterFrames(count, step) {
  if (count === 0) step();
  else requestAnimationFrame(() => afterFrames(count - 1, step));
}

// Runs `step` once the window's size `fits`, or after WINDOW_WAIT_MS; `ask`, when given, is
// called at once and every ASK_AGAIN_MS until then. The window steps to its new size before the
// page is drawn for it, so what is drawn for one size must not show while the window has
// another: the bar and the growing capsule wait for their window.
function whenWindow(fits, step, ask = null) {
  cancelWindowWait?.();
  const onResize = () => {
    if (fits(window.innerWidth, window.innerHeight)) run();
  };
  const timer = setTimeout(() => run(), WINDOW_WAIT_MS);
  const asking = ask ? setInterval(ask, ASK_AGAIN_MS) : null;
  const cancel = () => {
    clearTimeout(timer);
    clearInterval(asking);
    window.removeEventListener("resize", onResize);
    cancelWindowWait = null;
  };
  const run = () => {
    cancel();
    step();
  };
  cancelWindowWait = cancel;
  window.addEventListener("resize", onResize);
  ask?.();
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
    whenWindow(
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
  const grow = () => {
    element.classList.remove("minimized");
    element.classList.add("expanding");
    setTimeout(() => element.classList.remove("expanding"), SHAPE_CHANGE_MS);
  };
  // The window comes back 84 px high, more than a folded capsule needs. Its height is asked for
  // before the capsule grows, not by the height sync while it grows: the first frames after the
  // window shrinks lack the rows it lost at the top, and would cut a capsule fading in.
  whenWindow(
    (width) => width >= NORMAL_WIDTH,
    () => {
      const height = restoredWindowHeight(element);
      if (window.innerHeight <= height) {
        grow();
        return;
      }
      // Asked again until the window has it: the native side lets the height alone while it
      // still counts the window's steps as running.
      whenWindow((_, windowHeight) => windowHeight <= height, grow, () =>
        send("sync_window_height", { height }),
      );
    },
  );
}

// The window height the capsule asks for once restored (its own height and 5 px above and
// below, as the height sync asks), read with the restored look before any frame shows it.
function restoredWindowHeight(element) {
  element.style.transition = "none";
  element.classList.remove("minimized");
  const height = element.getBoundingClientRect().height + 10;
  element.classList.add("minimized");
  element.getBoundingClientRect();
  element.style.transition = "";
  return Math.max(height, MINIMUM_WINDOW_HEIGHT);
}

export function installIndicator() {
  byId("collapsed-indicator").addEventListener("click", (event) => {
    event.stopPropagation();
    restoreCapsule();
  });
}
