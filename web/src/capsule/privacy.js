// The privacy indicator: while a program starts using the microphone or the camera, an overlay
// with the lit icons and a green ring around the capsule, for 3 s.
import { byId, capsule } from "./dom.js";
import { onEvent, onStart } from "./shell.js";

export const PRIVACY_SHOW_MS = 3000;
export const PRIVACY_PULSE_MS = 460;

let lastPrivacyUsage = { microphone: false, camera: false };
let hideTimer = null;
let pulseTimer = null;

const overlay = () => byId("privacy-indicators");

// Removes `restarted`, reads the layout so its animation starts over, then adds it and `extra`.
function restartClass(element, restarted, ...extra) {
  element.classList.remove(restarted);
  void element.offsetWidth;
  element.classList.add(...extra, restarted);
}

export function showPrivacyPopup(usage) {
  const el = capsule();
  if ((!usage.microphone && !usage.camera) || el.classList.contains("agent-expanded")) return;
  byId("privacy-mic").classList.toggle("active", usage.microphone);
  byId("privacy-camera").classList.toggle("active", usage.camera);

  el.classList.add("privacy-active");
  restartClass(el, "privacy-pulse");
  clearTimeout(pulseTimer);
  pulseTimer = setTimeout(() => {
    pulseTimer = null;
    el.classList.remove("privacy-pulse");
  }, PRIVACY_PULSE_MS);

  restartClass(overlay(), "pulse", "active");
  clearTimeout(hideTimer);
  hideTimer = setTimeout(hidePrivacyPopup, PRIVACY_SHOW_MS);
}

export function hidePrivacyPopup() {
  clearTimeout(hideTimer);
  clearTimeout(pulseTimer);
  hideTimer = null;
  pulseTimer = null;
  capsule().classList.remove("privacy-active", "privacy-pulse");
  overlay().classList.remove("active", "pulse");
  byId("privacy-mic").classList.remove("active");
  byId("privacy-camera").classList.remove("active");
}

// Shows on a rising edge of either capability; hides at once when the last use ends.
export function handlePrivacyUsage(payload) {
  const usage = { microphone: payload?.microphone === true, camera: payload?.camera === true };
  const rose =
    (usage.microphone && !lastPrivacyUsage.microphone) || (usage.camera && !lastPrivacyUsage.camera);
  if (rose) {
    showPrivacyPopup(usage);
  } else if (!usage.microphone && !usage.camera && (lastPrivacyUsage.microphone || lastPrivacyUsage.camera)) {
    hidePrivacyPopup();
  }
  lastPrivacyUsage = usage;
}

export function installPrivacy() {
  onEvent("privacy-usage", handlePrivacyUsage);
  onStart(hidePrivacyPopup);
}
