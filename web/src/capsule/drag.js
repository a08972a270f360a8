// Dragging the capsule: after a 5 px threshold the window follows the pointer through
// start_drag / drag_move / end_drag. The native side takes whole pixels only, so each move
// sends the rounded total distance minus what was already sent (no drift from fractions).
import { send } from "./commands.js";
import { capsule } from "./dom.js";
import { isPressExcluded } from "./hooks.js";

export const DRAG_THRESHOLD = 5;

let pressed = false;
let moved = false;
let start = { x: 0, y: 0 };
let sent = { x: 0, y: 0 };
let pointerId = null;

// The first click after a drag only clears the mark; true when it was set.
export function consumeMovedMark() {
  const was = moved;
  moved = false;
  return was;
}

function onPress(event) {
  if (event.button !== 0 || isPressExcluded(event.target)) return;
  pressed = true;
  moved = false;
  start = { x: event.screenX, y: event.screenY };
  sent = { x: 0, y: 0 };
  pointerId = event.pointerId;
}

function onMove(event) {
  if (!pressed || event.pointerId !== pointerId) return;
  const rawX = event.screenX - start.x;
  const rawY = event.screenY - start.y;
  if (!moved) {
    if (Math.abs(rawX) < DRAG_THRESHOLD && Math.abs(rawY) < DRAG_THRESHOLD) return;
    moved = true;
    // Captured only once a drag starts (so plain clicks keep their own targets); from here a
    // release outside the window still reaches the page and ends the drag.
    try {
      capsule().setPointerCapture(event.pointerId);
    } catch {
      // the pointer is gone already; the release handlers still end the drag
    }
    send("start_drag");
  }
  const totalX = Math.round(rawX);
  const totalY = Math.round(rawY);
  const dx = totalX - sent.x;
  const dy = totalY - sent.y;
  sent = { x: totalX, y: totalY };
  if (dx !== 0 || dy !== 0) send("drag_move", { dx, dy });
}

function onRelease(event) {
  if (!pressed || event.pointerId !== pointerId) return;
  pressed = false;
  const element = capsule();
  if (element.hasPointerCapture(event.pointerId)) element.releasePointerCapture(event.pointerId);
  if (moved) send("end_drag");
}

export function installDrag() {
  const element = capsule();
  element.addEventListener("pointerdown", onPress);
  document.addEventListener("pointermove", onMove);
  document.addEventListener("pointerup", onRelease);
  document.addEventListener("pointercancel", onRelease);
  element.addEventListener("lostpointercapture", onRelease);
}
