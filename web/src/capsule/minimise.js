// Minimising the capsule to the small indicator bar, and restoring it.
import { send } from "./commands.js";
import { byId, capsule } from "./dom.js";
import { isMinimized, setMinimized } from "./state.js";

const SHAPE_CHANGE_MS = 300;
// The window's width once restored.
const NORMAL_WIDTH = 340;
// The native side keeps the window at least this high.
const MINIMUM_WINDOW_HEIGHT = 60;
const ASK_AGAIN_MS = 100;
// The native side may not animate the window at all; then the page goes on after this long.
const WINDOW_WAIT_MS = 1000;

let cancelWindowWait = null;

// Frames drawn with the bar before the window narrows, so that one of them reaches the screen.
const BAR_DRAWN_FRAMES = 2;
// How long the bar shows over the capsule shrinking into it or growing out of it: most of the
// change, as the capsule is too small and faint to see well before its end (and from early on
// without a compositing manager, which leaves a capsule out once it is half faded).
const BAR_OVER_CAPSULE_MS = 250;

function afterFrames(count, step) {
  if (count === 0) step();
  else requestAnimationFrame(() => afterFrames(count - 1, step));
}

// Runs `step` once the window's size `fits`, or after WINDOW_WAIT_MS; `ask`, when given, is
// called at once and every ASK_AGAIN_MS until then.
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

// The bar and the window are both centred on the screen's top centre, and the window changes
// size in one step: the bar shows in either window on the same screen point, so it is drawn
// over the shrinking capsule before the window narrows, and stays through the widening over the
// growing one. After each change the screen holds the frame drawn for the old size until the
// page draws again.
export function minimizeCapsule() {
  if (isMinimized) return;
  setMinimized(true);
  cancelWindowWait?.();
  const element = capsule();
  element.classList.add("minimizing");
  setTimeout(() => document.body.classList.add("handing-over"), SHAPE_CHANGE_MS - BAR_OVER_CAPSULE_MS);
  setTimeout(() => {
    element.classList.remove("minimizing");
    element.classList.add("minimized");
    document.body.classList.add("minimized");
    document.body.classList.remove("handing-over");
    afterFrames(BAR_DRAWN_FRAMES, () => {
      send("set_minimized", { minimized: true });
      whenWindow((width) => width < NORMAL_WIDTH, redrawBar);
    });
  }, SHAPE_CHANGE_MS);
}

// Draws the bar once more in the narrowed window: with nothing changed the page would not draw
// again, and without a compositing manager the frame for the wide window would stay.
function redrawBar() {
  const bar = byId("collapsed-indicator");
  bar.style.opacity = "0.99";
  afterFrames(1, () => (bar.style.opacity = ""));
}

export function restoreCapsule() {
  if (!isMinimized) return;
  setMinimized(false);
  const element = capsule();
  // The window widens at once, and the bar stays on its screen point: the window shows what it
  // showed before it changed size, in the same place, until the page has drawn at the new size,
  // where the bar is on the same point again.
  document.body.classList.add("handing-over");
  document.body.classList.remove("minimized");
  send("set_minimized", { minimized: false });
  const grow = () => {
    element.classList.remove("minimized");
    element.classList.add("expanding");
    setTimeout(() => document.body.classList.remove("handing-over"), BAR_OVER_CAPSULE_MS);
    setTimeout(() => element.classList.remove("expanding"), SHAPE_CHANGE_MS);
  };
  // The window comes back 84 px high, more than a folded capsule needs. Its height is asked for
  // before the capsule grows, not by the height sync while it grows: the first frame after the
  // window shrinks lacks the rows it lost at the top, and would cut a capsule fading in.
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
