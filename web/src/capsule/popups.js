// The notice popup, closing the popups, and going back to the chosen view.
import { send } from "./commands.js";
import { byId, capsule } from "./dom.js";
import { preferredView, setPreferredView, setUrlListActive, urlListActive } from "./state.js";
import { getAvailableViews, setView } from "./views.js";

const NOTICE_MS = 3000;
let noticeTimer = null;

function cancelNoticeTimer() {
  clearTimeout(noticeTimer);
  noticeTimer = null;
}

export function hidePopups() {
  byId("notice-area").classList.remove("active");
  const list = byId("url-list");
  list.classList.remove("active");
  list.replaceChildren();
}

export function showNoticePopup(text) {
  if (urlListActive) return;
  // Notice texts come from outside (device names, addresses): always plain text.
  byId("notice-msg").textContent = text == null ? "" : String(text);
  byId("notice-area").classList.add("active");
  const classes = capsule().classList;
  classes.add("expanded");
  classes.remove("lyric-collapsed");
  cancelNoticeTimer();
  noticeTimer = setTimeout(() => {
    noticeTimer = null;
    if (!urlListActive) hidePopups();
  }, NOTICE_MS);
}

export function handleNoticeTimeout() {
  if (!urlListActive) hidePopups();
}

export function resetView() {
  const listWasActive = urlListActive;
  setUrlListActive(false);
  cancelNoticeTimer();
  hidePopups();
  // The address list holds the native side's `interacting` flag; closing the list here
  // (the notice folded the capsule) must release it, or hovering stays held off.
  if (listWasActive) send("set_interacting", { active: false });
  if (getAvailableViews().includes(preferredView)) {
    setView(preferredView, true);
  } else {
    setPreferredView("time");
    setView("time", true);
  }
}
