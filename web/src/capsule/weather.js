// The weather text of the time view: fetched at start, on a click, when the pointer enters the
// time view (at most once per freshness window) and when the settings page picks a new place.
import { invoke } from "../bridge.js";
import { onEvent } from "./events.js";
import { onStart, onTimeHover } from "./hooks.js";

export const WEATHER_FRESH_MS = 20 * 60 * 1000;

// Time (Date.now) of the last successful get_weather; 0: none since load or the last city change.
let lastWeatherSuccess = 0;
let weatherRefreshing = false;
// The last successful reply, shown again when a forced refresh fails.
let lastWeather = null;

const weatherText = () => document.getElementById("weather-text");

function textSpan(className, text) {
  const span = document.createElement("span");
  span.className = className;
  span.textContent = text;
  return span;
}

// "{city} {desc} {temp}°C", or without the city when there is none. The city and the weather
// go in separate pieces so that a long city gives way (cut with an ellipsis) and the weather
// itself stays whole; all of it goes in as text.
function showWeather(text, { city, desc, temp }) {
  const now = textSpan("weather-now", `${desc} ${temp}°C`);
  if (city) {
    const place = textSpan("weather-city", String(city));
    // A city in a right-to-left script runs from the right, so its ellipsis falls at its
    // own end and its start stays in view.
    place.dir = "auto";
    text.replaceChildren(place, " ", now);
  } else text.replaceChildren(now);
}

export async function refreshWeather(force = false) {
  // A request already under way answers for this one too; it is not repeated later.
  if (weatherRefreshing) return;
  if (!force && Date.now() - lastWeatherSuccess < WEATHER_FRESH_MS) return;
  weatherRefreshing = true;
  const text = weatherText();
  if (lastWeatherSuccess === 0 || force) text.textContent = "获取中...";
  try {
    const weather = await invoke("get_weather");
    lastWeather = weather ?? {};
    showWeather(text, lastWeather);
    lastWeatherSuccess = Date.now();
  } catch (error) {
    // Once a refresh has worked, a failure never replaces the weather with an apology.
    if (lastWeatherSuccess === 0) text.textContent = "天气暂不可用";
    else showWeather(text, lastWeather);
    console.warn("[Weather] 刷新失败:", error);
  } finally {
    weatherRefreshing = false;
  }
}

function startWeather() {
  const text = weatherText();
  text.style.cursor = "pointer";
  text.title = "点击刷新天气";
  text.addEventListener("click", (event) => {
    event.stopPropagation();
    refreshWeather(true);
  });
  setInterval(() => refreshWeather(), WEATHER_FRESH_MS);
  refreshWeather(true);
}

export function installWeather() {
  onStart(startWeather);
  onTimeHover(() => refreshWeather());
  onEvent("weather-city-changed", () => {
    lastWeatherSuccess = 0;
    refreshWeather(true);
  });
}
