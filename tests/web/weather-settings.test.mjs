// The settings page's weather section in headless Chromium with the fake host: the current
// place from the stored settings, the delayed search, the result list, choosing and clearing.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { startPage } from "./harness.mjs";
import { GREEN, RED, STORED_SETTINGS } from "./settings-page.mjs";

const PLACES = [
  { name: "北京", country: "中国", admin1: "北京市", latitude: 39.9075, longitude: 116.39723 },
  { name: "Beijing Shi", country: "", admin1: "", latitude: 40, longitude: 116.5 },
  { name: "<b>Springfield</b>", country: "United States", admin1: "", latitude: 39.8, longitude: -89.64 },
];

let host;
afterEach(async () => {
  await host?.close();
  host = null;
});

async function open(replies = {}, { clock = false } = {}) {
  host = await startPage("settings.html", {
    replies: { get_settings: STORED_SETTINGS, search_city: PLACES, save_weather_city: null, ...replies },
    clockAt: clock ? Date.now() : undefined,
  });
  await host.page.waitForFunction(() => !document.getElementById("save-btn").disabled);
  await host.page.click('.nav-item[data-page="weather"]');
  return host;
}

const section = () =>
  host.page.evaluate(() => {
    const list = document.getElementById("city-results");
    return {
      row: document.getElementById("city-current").style.display,
      tag: document.getElementById("city-tag").textContent,
      field: document.getElementById("weather-city-search").value,
      listActive: list.classList.contains("active"),
      items: [...list.querySelectorAll(".city-result-item")].map((item) =>
        item.children.length ? [...item.children].map((line) => line.textContent) : [item.textContent],
      ),
    };
  });
const status = () =>
  host.page.evaluate(() => {
    const line = document.getElementById("status");
    return { text: line.textContent, color: line.style.color };
  });
const statusIs = (text) =>
  host.page.waitForFunction((t) => document.getElementById("status").textContent === t, text);
const listShown = () => host.page.waitForFunction(() => document.getElementById("city-results").classList.contains("active"));

async function search(text) {
  await host.page.fill("#weather-city-search", text);
  await host.waitForCall("search_city");
  await listShown();
}

describe("weather section", () => {
  test("shows the stored place, or hides the row without one", async () => {
    await open();
    assert.deepEqual(await section(), { row: "flex", tag: "杭州", field: "", listActive: false, items: [] });
    await host.close();
    await open({ get_settings: { ...STORED_SETTINGS, weather_city: "" } });
    assert.equal((await section()).row, "none");
    const texts = await host.page.evaluate(() => ({
      placeholder: document.getElementById("weather-city-search").placeholder,
      clear: document.getElementById("clear-city-btn").textContent,
      help: document.querySelector("#page-weather .setting-label p").textContent,
    }));
    assert.deepEqual(texts, {
      placeholder: "搜索城市，如：北京、上海、Tokyo...",
      clear: "× 清除",
      help: "手动设置城市以获取更准确的天气。留空则自动定位。",
    });
  });

  test("typing fast sends one trimmed search 400 ms after the last key", async () => {
    await open({}, { clock: true });
    await host.page.focus("#weather-city-search");
    for (const text of ["北", "北京", "\u3000北京 "]) {
      await host.page.fill("#weather-city-search", text);
      await host.page.clock.runFor(300);
    }
    assert.equal((await host.calls("search_city")).length, 0);
    await host.page.clock.runFor(99);
    assert.equal((await host.calls("search_city")).length, 0);
    await host.page.clock.runFor(1);
    const calls = await host.waitForCall("search_city");
    assert.deepEqual(calls.map((c) => c.args), [{ query: "北京" }]);
  });

  test("lists places with their area and country, empty parts left out", async () => {
    await open();
    await search("bei");
    assert.deepEqual((await section()).items, [
      ["北京", "北京市, 中国"],
      ["Beijing Shi", ""],
      ["<b>Springfield</b>", "United States"],
    ]);
    assert.equal(await host.page.evaluate(() => document.querySelectorAll("#city-results b").length), 0);
  });

  test("no place found says so, and that item chooses nothing", async () => {
    await open({ search_city: [] });
    await search("xyzzy");
    assert.deepEqual((await section()).items, [["未找到匹配城市"]]);
    const color = await host.page.evaluate(() => document.querySelector(".city-result-item").style.color);
    assert.equal(color, "var(--text-muted)");
    await host.page.click(".city-result-item");
    assert.equal((await host.calls("save_weather_city")).length, 0);
  });

  test("choosing a place saves it and shows it", async () => {
    await open();
    await search("北京");
    await host.page.click(".city-result-item >> nth=0");
    await statusIs("天气位置已设置为 北京");
    assert.deepEqual((await host.calls("save_weather_city")).map((c) => c.args), [
      { city: "北京", lat: 39.9075, lon: 116.39723 },
    ]);
    assert.deepEqual(await section(), { row: "flex", tag: "北京", field: "", listActive: false, items: [] });
    assert.equal((await status()).color, GREEN);
  });

  test("clearing saves the empty place and hides the row", async () => {
    await open();
    await host.page.click("#clear-city-btn");
    await statusIs("已清除天气位置，将使用自动定位");
    assert.deepEqual((await host.calls("save_weather_city")).map((c) => c.args), [{ city: "", lat: 0, lon: 0 }]);
    const now = await section();
    assert.equal(now.row, "none");
    assert.equal(now.tag, "");
  });

  test("a save the native side rejects leaves the section as it was", async () => {
    await open({ save_weather_city: { error: "Not a directory" } });
    await search("北京");
    await host.page.click(".city-result-item >> nth=0");
    await statusIs("保存失败: Not a directory");
    assert.equal((await status()).color, RED);
    const now = await section();
    assert.equal(now.tag, "杭州");
    assert.equal(now.field, "北京");
    assert.equal(now.listActive, true);
  });

  test("emptying the field hides and empties the list and sends nothing", async () => {
    await open();
    await search("北京");
    await host.page.fill("#weather-city-search", "  ");
    assert.deepEqual((await section()).items, []);
    assert.equal((await section()).listActive, false);
    await host.timersDone(600); // longer than the search's pause after typing
    assert.equal((await host.calls("search_city")).length, 1);
  });

  test("a click elsewhere hides the list but keeps its places", async () => {
    await open();
    await search("北京");
    await host.page.click("#weather-city-search");
    assert.equal((await section()).listActive, true);
    await host.page.click("#page-title");
    const now = await section();
    assert.equal(now.listActive, false);
    assert.equal(now.items.length, 3);
    const display = await host.page.evaluate(() => getComputedStyle(document.getElementById("city-results")).display);
    assert.equal(display, "none");
  });

  test("a failed search is logged and the list keeps what it showed", async () => {
    await open();
    await search("北京");
    await host.setReply("search_city", { error: "请求失败: timeout" });
    await host.page.fill("#weather-city-search", "上海");
    await host.waitForCall("search_city", 2);
    await host.nextRender();
    assert.equal(await host.page.evaluate(() => document.querySelectorAll(".city-result-item").length), 3);
    assert.ok(host.errors.some((e) => e.startsWith("搜索城市失败:")), host.errors.join("\n"));
  });
});
