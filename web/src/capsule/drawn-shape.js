// Tells the native side what the capsule page draws: the capsule's box and the bar, at every
// frame while either changes and once at rest. Without a compositing manager the window is
// cut to what is drawn; a cut that followed the capsule's state instead ran ahead of the
// page's drawing and showed the window's undrawn, black pixels around a growing capsule.
import { send } from "./commands.js";
import { byId, capsule } from "./dom.js";

// Below this a fading capsule is left out: without a compositing manager its pixels are not
// blended with the desktop but darkened, and would show as a black shape.
const LEAST_OPACITY = 0.5;

let frameRequested = false;
let lastSent = "";

function drawnBox(element) {
  if (!element) return null;
  const style = getComputedStyle(element);
  if (style.display === "none" || style.visibility === "hidden" || Number(style.opacity) < LEAST_OPACITY) {
    return null;
  }
  const box = element.getBoundingClientRect();
  if (box.width < 1 || box.height < 1) return null;
  // The radius scales with the box when a transform scales it.
  const scale = element.offsetWidth > 0 ? box.width / element.offsetWidth : 1;
  const radius = Math.min(Number.parseFloat(style.borderTopLeftRadius) || 0, element.offsetWidth / 2, element.offsetHeight / 2);
  return { x: box.x, y: box.y, width: box.width, height: box.height, radius: radius * scale };
}

function isChanging(element) {
  return (
    element !== null &&
    element.getAnimations().some((animation) => {
      if (animation.playState !== "running") return false;
      return animation.effect?.getComputedTiming().endTime !== Infinity;
    })
  );
}

function report() {
  frameRequested = false;
  const box = capsule();
  const bar = byId("collapsed-indicator");
  const moving = isChanging(box) || isChanging(bar);
  const shape = drawnBox(box) ?? { x: 0, y: 0, width: 0, height: 0, radius: 0 };
  const args = { ...shape, view_width: window.innerWidth, view_height: window.innerHeight, moving };
  const barBox = drawnBox(bar);
  if (barBox) {
    Object.assign(args, {
      bar_x: barBox.x,
      bar_y: barBox.y,
      bar_width: barBox.width,
      bar_height: barBox.height,
      bar_radius: barBox.radius,
    });
  }
  const key = JSON.stringify(args);
  if (key !== lastSent) {
    lastSent = key;
    send("set_drawn_shape", args);
  }
  // One frame more once the change is over, so that the last report says it is at rest.
  if (moving) reportNextFrame();
}

export function reportNextFrame() {
  if (frameRequested) return;
  frameRequested = true;
  requestAnimationFrame(report);
}

export function installDrawnShape() {
  const box = capsule();
  const bar = byId("collapsed-indicator");
  // A change is told as it begins, before its first frame is drawn: without a compositing
  // manager the window then follows the page's pictures from the first one on.
  const observer = new MutationObserver(() => report());
  observer.observe(box, { attributes: true, attributeFilter: ["class", "style"] });
  observer.observe(document.body, { attributes: true, attributeFilter: ["class"] });
  if (bar) observer.observe(bar, { attributes: true, attributeFilter: ["class", "style"] });
  const onStart = (event) => {
    if (event.target === box || event.target === bar) reportNextFrame();
  };
  for (const element of [box, bar]) {
    element?.addEventListener("transitionrun", onStart);
    element?.addEventListener("animationstart", onStart);
  }
  window.addEventListener("resize", reportNextFrame);
  reportNextFrame();
}
