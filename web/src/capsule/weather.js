// The weather text of the time view: fetched at start, on a click, when the pointer enters the
// time view (at most once per freshness window) and when the settings page picks a new place.
import { invoke } from "../bridge.js";
import { onEvent } from "./events.js";
import { onStart, onTimeHover } from "./hooks.js";

export const WEATHER_FRESH_MS = 20 * 60 * 1000;

// Time (Date.now) of the last successful get_weather; 0: none since load or the last city change.
let lastWeatherSuccess = 0;
let weatherRefreshing = false;
// What the text showed after the last success, put back when a forced refresh fails.
let lastWeatherText = "";

const weatherText = () => document.getElementById("weather-text");

export function formatWeather({ city, desc, temp }) {
  return city ? `${city} ${desc} ${temp}°C` : `${desc} ${temp}°C`;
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
    lastWeatherText = formatWeather(weather ?? {});
    text.textContent = lastWeatherText;
    lastWeatherSuccess = Date.now();
  } catch (error) {
    // Once a refresh has worked, a failure never replaces the weather with an apology.
    text.textContent = lastWeatherSuccess === 0 ? "天气暂不可用" : lastWeatherText;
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
