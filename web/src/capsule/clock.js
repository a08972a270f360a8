// The clock of the time view: 24-hour time and a short date with the weekday.
import { byId } from "./dom.js";
import { onTimeHover } from "./hooks.js";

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

export function updateClock() {
  const now = new Date();
  byId("time-text").textContent = formatTime(now);
  byId("date-text").textContent = formatDate(now);
}

export function startClock() {
  updateClock();
  setInterval(updateClock, 1000);
  onTimeHover(updateClock);
}
