// The clock of the time view: 24-hour time and a short date with the weekday.
import { byId, viewElement } from "./dom.js";
import { onTimeHover, onViewShown } from "./hooks.js";

const WEEKDAYS = ["周日", "周一", "周二", "周三", "周四", "周五", "周六"];

const twoDigits = (n) => String(n).padStart(2, "0");

// "09:05:07": the zh-CN 24-hour form, built by hand so midnight never reads as "24".
export function formatTime(date) {
  return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}:${twoDigits(date.getSeconds())}`;
}

// "周三 3/11": weekday, month and day without leading zeros.
export function formatDate(date) {
  return `${WEEKDAYS[date.getDay()]} ${date.getMonth() + 1}/${date.getDate()}`;
}

// Writes only a text that changed: rewriting an unchanged one still repaints its
// box, and the date's box reaches over the folded capsule's rounded end.
function showText(id, text) {
  const element = byId(id);
  if (element.textContent !== text) element.textContent = text;
}

export function updateClock() {
  const now = new Date();
  showText("time-text", formatTime(now));
  showText("date-text", formatDate(now));
}

// Hidden behind another view the clock writes nothing: a text written into a hidden view still
// costs the page a style and layout pass every second. It is brought up to date as the time
// view shows again.
const timeViewHidden = () => viewElement("time").style.display === "none";

export function startClock() {
  updateClock();
  setInterval(() => {
    if (!timeViewHidden()) updateClock();
  }, 1000);
  onTimeHover(updateClock);
  onViewShown((view) => {
    if (view === "time") updateClock();
  });
}
