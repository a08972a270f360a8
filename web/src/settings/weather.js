// The weather section: search a place by name and pick it, or clear the choice so the capsule
// locates the computer itself. The choice is saved at once; the save button sends no weather keys.
import { invoke } from "../bridge.js";
import { STATUS_ERROR_MS, errorText, showStatus } from "./status.js";

export const CITY_SEARCH_DELAY_MS = 400;

const byId = (id) => document.getElementById(id);

// Unicode White_Space, the same set the native side trims (String.prototype.trim differs:
// it takes U+FEFF and leaves U+0085).
const WHITE_SPACE = "\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";
const EDGE_SPACE = new RegExp(`^[${WHITE_SPACE}]+|[${WHITE_SPACE}]+$`, "g");
export const trimWhiteSpace = (text) => text.replace(EDGE_SPACE, "");

// Shows the place from a get_settings reply, or hides the row when none is set.
export function showWeatherCity(settings) {
  const city = settings?.weather_city;
  if (typeof city === "string" && city !== "") showCurrentCity(city);
  else hideCurrentCity();
}

function showCurrentCity(name) {
  byId("city-tag").textContent = name;
  byId("city-current").style.display = "flex";
}

function hideCurrentCity() {
  byId("city-current").style.display = "none";
  byId("city-tag").textContent = "";
}

function closeResults() {
  const list = byId("city-results");
  list.classList.remove("active");
  list.replaceChildren();
}

function resultItem(place) {
  const item = document.createElement("div");
  item.className = "city-result-item";
  const name = document.createElement("div");
  name.className = "city-name";
  name.textContent = place.name;
  const detail = document.createElement("div");
  detail.className = "city-detail";
  detail.textContent = [place.admin1, place.country].filter((part) => part).join(", ");
  item.append(name, detail);
  item.addEventListener("click", () => choosePlace(place));
  return item;
}

function showResults(places) {
  const list = byId("city-results");
  list.replaceChildren();
  if (!Array.isArray(places) || places.length === 0) {
    const empty = document.createElement("div");
    empty.className = "city-result-item";
    empty.style.color = "var(--text-muted)";
    empty.textContent = "未找到匹配城市";
    list.append(empty);
  } else {
    list.append(...places.map(resultItem));
  }
  list.classList.add("active");
  list.scrollIntoView({ behavior: "smooth", block: "nearest" });
}

async function searchCity(query) {
  let places;
  try {
    places = await invoke("search_city", { query });
  } catch (error) {
    console.error("搜索城市失败:", error);
    return;
  }
  showResults(places);
}

async function saveCity(city, lat, lon) {
  try {
    await invoke("save_weather_city", { city, lat, lon });
    return true;
  } catch (error) {
    // The file could not be written: the choice holds until the program ends, not after.
    showStatus(`保存失败: ${errorText(error)}`, true, STATUS_ERROR_MS);
    return false;
  }
}

async function choosePlace(place) {
  if (!(await saveCity(place.name, place.latitude, place.longitude))) return;
  showCurrentCity(place.name);
  byId("weather-city-search").value = "";
  closeResults();
  showStatus(`天气位置已设置为 ${place.name}`);
}

async function clearPlace() {
  if (!(await saveCity("", 0, 0))) return;
  hideCurrentCity();
  showStatus("已清除天气位置，将使用自动定位");
}

export function initWeatherSection(root = document) {
  const field = byId("weather-city-search");
  const list = byId("city-results");
  let searchTimer = null;
  field.addEventListener("input", () => {
    if (searchTimer !== null) clearTimeout(searchTimer);
    searchTimer = null;
    const query = trimWhiteSpace(field.value);
    if (!query) {
      closeResults();
      return;
    }
    searchTimer = setTimeout(() => {
      searchTimer = null;
      searchCity(query);
    }, CITY_SEARCH_DELAY_MS);
  });
  // A click elsewhere folds the list away; its places stay for the next time it opens.
  root.addEventListener("click", (event) => {
    if (field.contains(event.target) || list.contains(event.target)) return;
    list.classList.remove("active");
  });
  byId("clear-city-btn").addEventListener("click", () => clearPlace());
}
