// The three bars of the media views: seeking on the capsule's bar and on the panel's bar, and
// the volume bar. A drag lasts from the press on its bar to the next release anywhere.
import { invoke } from "../bridge.js";
import { byId } from "./dom.js";
import { formatTrackTime } from "./media-format.js";
import { media } from "./media-state.js";

export const VOLUME_THROTTLE_MS = 50;

let volumeThrottleTimer = null;

function fractionAt(bar, event) {
  const rect = bar.getBoundingClientRect();
  if (!(rect.width > 0)) return 0;
  return Math.min(1, Math.max(0, (event.clientX - rect.left) / rect.width));
}

export function setBar(prefix, percent) {
  byId(`${prefix}-fill`).style.width = `${percent}%`;
  byId(`${prefix}-thumb`).style.left = `${percent}%`;
}

export function seekFromPointer(event) {
  const f = fractionAt(byId("progress-bar"), event);
  setBar("progress", f * 100);
  return f;
}

export function panelSeekFromPointer(event) {
  const f = fractionAt(byId("mp-progress-bar"), event);
  setBar("mp-progress", f * 100);
  byId("mp-time-current").textContent = formatTrackTime(f * media.trackDurationMs);
  return f;
}

export function volumeFromPointer(event) {
  const f = fractionAt(byId("mp-volume-bar"), event);
  setBar("mp-volume", f * 100);
  return f;
}

function sendSeek(f) {
  const positionMs = Math.round(f * media.trackDurationMs);
  invoke("media_seek", { positionMs }).catch((error) => console.warn("Seek failed:", error));
}

const sendVolume = (volume) => invoke("media_set_volume", { volume });

export function refreshVolume() {
  invoke("media_get_volume").then(
    (volume) => {
      const value = Number(volume);
      if (typeof volume !== "number" || !Number.isFinite(value)) return;
      setBar("mp-volume", Math.min(100, Math.max(0, value * 100)));
    },
    () => {},
  );
}

// One seekable bar: `flag` names its drag state in `media`.
function installSeekBar(barId, flag, follow) {
  const bar = byId(barId);
  bar.addEventListener("pointerdown", (event) => {
    // Without a length there is nothing to seek in; the press may still drag the capsule.
    if (media.trackDurationMs <= 0) return;
    event.stopPropagation();
    media[flag] = true;
    bar.classList.add("seeking");
    follow(event);
  });
  document.addEventListener("pointermove", (event) => {
    if (media[flag]) follow(event);
  });
  document.addEventListener("pointerup", (event) => {
    if (!media[flag]) return;
    media[flag] = false;
    bar.classList.remove("seeking");
    sendSeek(follow(event));
  });
}

function installVolumeBar() {
  const bar = byId("mp-volume-bar");
  bar.addEventListener("pointerdown", (event) => {
    event.stopPropagation();
    media.draggingVolume = true;
    bar.classList.add("seeking");
    sendVolume(volumeFromPointer(event)).catch(() => {});
  });
  document.addEventListener("pointermove", (event) => {
    if (!media.draggingVolume) return;
    const f = volumeFromPointer(event);
    if (volumeThrottleTimer !== null) return;
    volumeThrottleTimer = setTimeout(() => {
      volumeThrottleTimer = null;
    }, VOLUME_THROTTLE_MS);
    sendVolume(f).catch(() => {});
  });
  document.addEventListener("pointerup", (event) => {
    if (!media.draggingVolume) return;
    media.draggingVolume = false;
    bar.classList.remove("seeking");
    // The final value always goes out, throttle or not.
    sendVolume(volumeFromPointer(event)).catch((error) => console.warn("Set volume failed:", error));
  });
}

export function installMediaBars() {
  installSeekBar("progress-bar", "seekingCapsuleBar", seekFromPointer);
  installSeekBar("mp-progress-bar", "seekingPanelBar", panelSeekFromPointer);
  installVolumeBar();
}
