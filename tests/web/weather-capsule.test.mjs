// The capsule page's weather text in headless Chromium with the fake host and a paused page
// clock: when it asks for the weather, what it shows, and which refreshes it drops.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { CAPSULE, openCapsule } from "./capsule-page.mjs";

const FRESH_MS = 20 * 60 * 1000;
const START = new Date(2025, 0, 6, 8, 0, 0).getTime();

let host;
afterEach(async () => {
  await host?.close();
  host = undefined;
});

// get_weather answers only when the test says so, so every state in between can be seen.
function heldWeather() {
  return new Promise((resolve, reject) => {
    (window.__weatherCalls ??= []).push({ resolve, reject });
  });
}

async function open() {
  host = await openCapsule({ replies: { get_weather: heldWeather }, clockAt: START });
  await host.waitForCall("get_weather");
  return host;
}

const pending = () => host.page.evaluate(() => (window.__weatherCalls ?? []).length);
const answer = async (reply) => {
  await host.page.evaluate((r) => window.__weatherCalls.shift().resolve(r), reply);
};
const fail = async (text) => {
  await host.page.evaluate((t) => window.__weatherCalls.shift().reject(t), text);
};
const weatherText = () => host.textOf("#weather-text");
const textBecomes = (text) =>
  host.until((t) => document.getElementById("weather-text").textContent === t, text);
const weatherCalls = async () => (await host.calls("get_weather")).length;
const hoverTime = () =>
  host.page.evaluate(() => document.getElementById("time-wrapper").dispatchEvent(new MouseEvent("mouseenter")));
const clickWeather = () => host.page.evaluate(() => document.getElementById("weather-text").click());

describe("weather text", () => {
  test("asks once at start and shows city, description and temperature", async () => {
    await open();
    assert.equal(await weatherText(), "获取中...");
    assert.deepEqual(await host.argsOf("get_weather"), [{}]);
    const look = await host.page.evaluate(() => {
      const text = document.getElementById("weather-text");
      return { cursor: text.style.cursor, title: text.title, classes: [...text.classList] };
    });
    assert.deepEqual(look, { cursor: "pointer", title: "点击刷新天气", classes: ["time-side", "time-side-right"] });
    await answer({ desc: "少云", temp: 24, city: "北京" });
    await textBecomes("北京 少云 24°C");
  });

  test("an empty city leaves only the weather, and remote text stays text", async () => {
    await open();
    await answer({ desc: "晴", temp: 25, city: "" });
    await textBecomes("晴 25°C");
    await clickWeather();
    await answer({ desc: "<b>雾</b>", temp: -3, city: "<img src=x>" });
    await textBecomes("<img src=x> <b>雾</b> -3°C");
    // Only the page's own pieces (city, weather) are elements; the reply made none.
    assert.deepEqual(
      await host.page.evaluate(() => [...document.querySelectorAll("#weather-text *")].map((e) => `${e.tagName} ${e.className}`)),
      ["SPAN weather-city", "SPAN weather-now"],
    );
  });

  test("a long city is cut with an ellipsis; the weather after it stays whole inside the capsule", async () => {
    await open();
    const city = "新疆维吾尔自治区乌鲁木齐市米东区";
    await answer({ desc: "少云", temp: 25, city });
    await textBecomes(`${city} 少云 25°C`);
    await host.fire("set-expand", true);
    await host.until(() => document.getAnimations().length === 0);
    const seen = await host.page.evaluate(() => {
      const capsule = document.getElementById("capsulon-capsule").getBoundingClientRect();
      // Where the characters of the weather itself are drawn.
      const walker = document.createTreeWalker(document.getElementById("weather-text"), NodeFilter.SHOW_TEXT);
      let weather = null;
      while (walker.nextNode()) {
        const at = walker.currentNode.data.indexOf("少云 25°C");
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(walker.currentNode, at);
        range.setEnd(walker.currentNode, at + "少云 25°C".length);
        weather = range.getBoundingClientRect();
        const clip = walker.currentNode.parentElement;
        weather = { left: weather.left, right: weather.right, clipped: clip.scrollWidth > clip.clientWidth };
      }
      const cityPart = [...document.querySelectorAll("#weather-text *")].find((e) => e.textContent.includes("新疆"));
      return {
        capsuleRight: capsule.right,
        weather,
        cityCut: cityPart ? cityPart.scrollWidth > cityPart.clientWidth : null,
        cityEllipsis: cityPart ? getComputedStyle(cityPart).textOverflow : null,
      };
    });
    const where = JSON.stringify(seen);
    assert.ok(seen.weather.right <= seen.capsuleRight - 8, where);
    assert.equal(seen.weather.clipped, false, where);
    assert.equal(seen.cityCut, true, where);
    assert.equal(seen.cityEllipsis, "ellipsis", where);
  });

  // A city in a right-to-left script starts at its right end: the cut falls at its left end,
  // so its first word shows, and the weather after it keeps its own order.
  for (const city of ["الدار البيضاء الكبرى الدار البيضاء", "תל אביב-יפו מחוז תל אביב המרכז"]) {
    test(`a long right-to-left city (${city.split(" ")[0]}) shows its start and is cut at its end`, async () => {
      await open();
      await answer({ desc: "少云", temp: 25, city });
      await textBecomes(`${city} 少云 25°C`);
      await host.fire("set-expand", true);
      await host.until(() => document.getAnimations().length === 0);
      const seen = await host.page.evaluate((first) => {
        const part = document.querySelector("#weather-text .weather-city");
        const box = part.getBoundingClientRect();
        const text = part.firstChild;
        const rectOf = (from, to) => {
          const range = document.createRange();
          range.setStart(text, from);
          range.setEnd(text, to);
          return range.getBoundingClientRect();
        };
        const start = rectOf(0, first.length);
        const end = rectOf(text.data.length - 1, text.data.length);
        const inside = (r) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5;
        return {
          cut: part.scrollWidth > part.clientWidth,
          direction: getComputedStyle(part).direction,
          startShown: inside(start),
          endShown: inside(end),
        };
      }, city.split(" ")[0]);
      const where = JSON.stringify(seen);
      assert.equal(seen.cut, true, where);
      assert.equal(seen.direction, "rtl", where);
      assert.equal(seen.startShown, true, where);
      assert.equal(seen.endShown, false, where);
    });
  }

  test("a failure before any success says the weather is unavailable", async () => {
    await open();
    await fail("无法获取位置信息");
    await textBecomes("天气暂不可用");
    assert.deepEqual(host.errors, []);
  });

  test("within twenty minutes of a success only a click asks again", async () => {
    await open();
    await answer({ desc: "晴", temp: 20, city: "" });
    await textBecomes("晴 20°C");

    await host.page.clock.runFor(FRESH_MS - 1000);
    await hoverTime();
    assert.equal(await weatherCalls(), 1);

    await clickWeather();
    assert.equal(await weatherCalls(), 2);
    assert.equal(await weatherText(), "获取中...");
    await answer({ desc: "多云", temp: 21, city: "" });
    await textBecomes("多云 21°C");

    // The timer's tick twenty minutes after start falls inside the new window: nothing.
    await host.page.clock.runFor(1000);
    assert.equal(await weatherCalls(), 2);
    // Twenty minutes after the click the next tick asks, without "获取中..." in between.
    await host.page.clock.runFor(FRESH_MS);
    await host.waitForCall("get_weather", 3);
    assert.equal(await weatherText(), "多云 21°C");
    await fail("HTTP 503 Service Unavailable");
    // An unforced failure after a success keeps the last weather.
    await host.until(() => window.__weatherCalls.length === 0);
    assert.equal(await weatherText(), "多云 21°C");
  });

  test("after twenty minutes the pointer entering the time view refreshes", async () => {
    await open();
    await answer({ desc: "晴", temp: 20, city: "" });
    await textBecomes("晴 20°C");
    await host.page.clock.setSystemTime(START + FRESH_MS);
    await hoverTime();
    await host.waitForCall("get_weather", 2);
  });

  test("a refresh asked for while one is under way is dropped", async () => {
    await open();
    await clickWeather();
    await host.fire("weather-city-changed", null);
    await hoverTime();
    assert.equal(await weatherCalls(), 1);
    assert.equal(await pending(), 1);
    await answer({ desc: "晴", temp: 1, city: "" });
    await textBecomes("晴 1°C");
    assert.equal(await weatherCalls(), 1);
  });

  test("a click on the weather text does not reach the capsule", async () => {
    await open();
    await answer({ desc: "晴", temp: 20, city: "" });
    await textBecomes("晴 20°C");
    await host.page.evaluate((sel) => {
      window.__capsuleClicks = 0;
      document.querySelector(sel).addEventListener("click", () => window.__capsuleClicks++);
    }, CAPSULE);
    await clickWeather();
    assert.equal(await host.page.evaluate(() => window.__capsuleClicks), 0);
    assert.equal(await weatherCalls(), 2);
  });

  test("a new city fetches at once and forgets the earlier success", async () => {
    await open();
    await answer({ desc: "晴", temp: 20, city: "杭州" });
    await textBecomes("杭州 晴 20°C");

    await host.fire("weather-city-changed", null);
    await host.waitForCall("get_weather", 2);
    assert.equal(await weatherText(), "获取中...");
    await fail("无法获取位置信息");
    await textBecomes("天气暂不可用");
  });

  test("a forced refresh that fails after a success puts the last weather back", async () => {
    await open();
    await answer({ desc: "小雨", temp: 9, city: "上海" });
    await textBecomes("上海 小雨 9°C");
    await clickWeather();
    assert.equal(await weatherText(), "获取中...");
    await fail("天气请求失败: timeout");
    await textBecomes("上海 小雨 9°C");
  });
});
