// The capsule clips what it holds to its rounded shape only while something can cross that
// edge: while the capsule changes size, shape or scale, while a view slides in or out, while
// a panel (which scrolls) or the privacy ring shows, and in the AI view, whose own fill is
// square. At rest the views lie well inside the rounded ends, and a rounded clip costs the
// web engine a clip of every layer inside at every frame: the lyric view's turning cover and
// fading line cost a quarter more with it.
import { capsule } from "./dom.js";
import { currentView } from "./state.js";

// An attribute, not a class: the size and state classes stay the page's own.
const CLIPPED = "data-clipped";
// States in which content reaches the edge for as long as they last.
const CLIPPED_STATES = ["music-expanded", "agent-expanded", "privacy-active"];
// Animated properties that move or reshape a box (CSS names).
const MOVING = /^(width|height|top|right|bottom|left|inset|transform|translate|scale|rotate|border(-[a-z]+)*-radius)$/;

const cssName = (property) => property.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);

function animatedProperties(animation) {
  if (animation.transitionProperty !== undefined) return [animation.transitionProperty];
  return animation.effect.getKeyframes().flatMap((frame) => Object.keys(frame).map(cssName));
}

// An animation that moves the capsule (or its ring) or one of its layers: the views and the
// overlays. What lies deeper inside moves within its layer; an endless one (the disc's turn)
// turns within a circle of its own.
function movesToEdge(animation, box) {
  const effect = animation.effect;
  const target = effect?.target;
  if (!target || (target !== box && target.parentElement !== box)) return false;
  if (animation.playState !== "running" && animation.playState !== "paused") return false;
  if (effect.getComputedTiming().endTime === Infinity) return false;
  return animatedProperties(animation).some((property) => MOVING.test(property));
}

const watched = new WeakSet();

// Sets or lifts the clip for the capsule's state now; called whenever that state may change.
export function refreshClip() {
  const box = capsule();
  if (!box) return;
  const moving = box.getAnimations({ subtree: true }).filter((a) => movesToEdge(a, box));
  const needed =
    moving.length > 0 || currentView === "agent" || CLIPPED_STATES.some((name) => box.classList.contains(name));
  if (box.hasAttribute(CLIPPED) !== needed) box.toggleAttribute(CLIPPED, needed);
  for (const animation of moving) {
    if (watched.has(animation)) continue;
    watched.add(animation);
    // A cancelled animation rejects its promise: the clip is looked at again either way.
    animation.finished.then(refreshClip, refreshClip);
  }
}

export function installClip() {
  const box = capsule();
  // Class changes start the capsule's transitions, and the views' inline styles come with
  // their slides: both are looked at before the next frame is drawn.
  const observer = new MutationObserver(refreshClip);
  observer.observe(box, { attributes: true, attributeFilter: ["class"] });
  for (const child of box.children) observer.observe(child, { attributes: true, attributeFilter: ["class", "style"] });
  // Anything else that starts a transition or animation (a hover, a pseudo-element).
  const onStart = (event) => {
    if (event.target === box || event.target.parentElement === box) refreshClip();
  };
  box.addEventListener("transitionrun", onStart);
  box.addEventListener("animationstart", onStart);
  refreshClip();
}
