// Text that must read right on the capsule page, checked by the boxes the browser lays out and
// kept as screenshots in tests/artifacts/: a long weather city in the unfolded time view,
// right-to-left lyric and track lines, and an endless word in the music panel.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { afterEach, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { CAPSULE, openCapsule } from "./capsule-page.mjs";

const artifacts = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "artifacts");
const START = new Date(2025, 0, 6, 8, 0, 0).getTime();
// Half a pixel of rounding between boxes laid out on fractional positions.
const SLACK = 0.5;

let host;
afterEach(async () => {
  await host?.close();
  host = undefined;
});

async function screenshot(file) {
  mkdirSync(artifacts, { recursive: true });
  await host.page.screenshot({ path: path.join(artifacts, file), omitBackground: true });
}

// Every transition and entrance has ended (the disc's endless turn aside).
const settle = () =>
  host.until(() =>
    document.getAnimations().every((a) => a.playState === "finished" || a.effect.getTiming().iterations === Infinity),
  );

// Boxes {left, right, top, bottom} as drawn (transforms included), by selector.
const boxes = (selectors) =>
  host.page.evaluate(
    (list) =>
      Object.fromEntries(
        list.map((s) => {
          const b = document.querySelector(s).getBoundingClientRect();
          return [s, { left: b.left, right: b.right, top: b.top, bottom: b.bottom }];
        }),
      ),
    selectors,
  );

const cut = (selector) =>
  host.page.evaluate((s) => {
    const e = document.querySelector(s);
    return e.scrollWidth > e.clientWidth;
  }, selector);

describe("weather city in the unfolded time view", () => {
  async function showWeather(weather) {
    host = await openCapsule({ replies: { get_weather: weather }, clockAt: START });
    const expected = `${weather.city} ${weather.desc} ${weather.temp}°C`;
    await host.until((t) => document.getElementById("weather-text").textContent === t, expected);
    await host.fire("set-expand", true);
    await settle();
    return boxes([CAPSULE, "#date-text", "#time-text", "#weather-text", ".weather-city", ".weather-now"]);
  }

  const cases = [
    // Fits its half: the clock in the middle, each side 52 px from it, nothing cut.
    { name: "short", weather: { city: "北京", desc: "晴", temp: 25 }, shifted: false, ellipsis: false },
    // Too long for the right half, short enough for the whole capsule: whole, the clock moved left.
    { name: "fits-the-capsule", weather: { city: "Barcelona", desc: "晴", temp: 25 }, shifted: true, ellipsis: false },
    // Too long for the capsule: every free pixel is used, and only then the city is cut.
    {
      name: "too-long",
      weather: { city: "Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch", desc: "小雨", temp: 12 },
      shifted: true,
      ellipsis: true,
    },
  ];

  for (const { name, weather, shifted, ellipsis } of cases) {
    test(`${name}: ${ellipsis ? "cut with an ellipsis after using the free room" : "shown whole"}`, async () => {
      const b = await showWeather(weather);
      await screenshot(`capsule-text-weather-${name}.png`);
      const capsule = b[CAPSULE];
      const centre = (capsule.left + capsule.right) / 2;
      const where = JSON.stringify(b);
      // Side by side, in order, inside the capsule's straight middle part.
      assert.ok(b["#date-text"].left >= capsule.left + 18 - SLACK, where);
      assert.ok(b["#date-text"].right <= b["#time-text"].left + SLACK, where);
      assert.ok(b["#time-text"].right <= b["#weather-text"].left + SLACK, where);
      assert.ok(b["#weather-text"].right <= capsule.right - 18 + SLACK, where);
      assert.ok(b[".weather-now"].right <= b["#weather-text"].right + SLACK, where);
      assert.equal(await cut(".weather-now"), false, where);
      assert.equal(await cut("#date-text"), false, where);
      assert.equal(await cut(".weather-city"), ellipsis, where);
      if (shifted) {
        assert.ok(b["#date-text"].right < centre - 52 - 1, where);
      } else {
        assert.ok(Math.abs(b["#date-text"].right - (centre - 52)) <= 1, where);
        assert.ok(Math.abs(b["#weather-text"].left - (centre + 52)) <= 1, where);
      }
      if (ellipsis) {
        // No room is left unused left of the date.
        assert.ok(Math.abs(b["#date-text"].left - (capsule.left + 18)) <= 1, where);
        assert.equal(
          await host.page.evaluate(() => getComputedStyle(document.querySelector(".weather-city")).textOverflow),
          "ellipsis",
        );
      }
    });
  }

  test("the clock does not move while the capsule grows to its unfolded width", async () => {
    // The page's own clock runs: the growth is sampled on real frames.
    host = await openCapsule({ replies: { get_weather: { city: "北京", desc: "晴", temp: 25 } } });
    await host.until(() => document.getElementById("weather-text").textContent.startsWith("北京"));
    const middle = () =>
      host.page.evaluate(() => {
        const b = document.getElementById("time-text").getBoundingClientRect();
        const c = document.getElementById("capsulon-capsule").getBoundingClientRect();
        return { time: (b.left + b.right) / 2, width: c.width };
      });
    const folded = await middle();
    await host.fire("set-expand", true);
    // The growth is stepped by hand: on a loaded machine its 0.35 s can be over before a
    // sample is taken.
    const seen = await host.page.evaluate(async () => {
      const box = document.getElementById("capsulon-capsule");
      await new Promise((done) => requestAnimationFrame(done));
      const growth = box.getAnimations().filter((a) => a.transitionProperty === "width");
      const sample = () => {
        const b = document.getElementById("time-text").getBoundingClientRect();
        const c = box.getBoundingClientRect();
        return { time: (b.left + b.right) / 2, width: c.width };
      };
      const samples = [];
      for (const animation of growth) animation.pause();
      for (const part of [0.2, 0.4, 0.6, 0.8]) {
        for (const animation of growth) {
          animation.currentTime = animation.effect.getComputedTiming().endTime * part;
        }
        samples.push(sample());
      }
      for (const animation of growth) animation.finish();
      samples.push(sample());
      return samples;
    });
    const where = JSON.stringify({ folded, seen });
    assert.equal(seen.at(-1).width, 330, where);
    assert.ok(seen.some((s) => s.width > folded.width && s.width < 330), where);
    for (const mark of seen) assert.ok(Math.abs(mark.time - folded.time) <= 1, where);
  });
});

const track = (title, artist) => ({ artist, duration_ms: 200000, thumbnail: null, title });
const update = (text, title, artist, extra = {}) => ({
  artist, duration_ms: 200000, position_ms: 50000, text, title, ...extra,
});

async function openLyricView() {
  host = await openCapsule({
    replies: { media_get_volume: 0.5 },
    viewport: { width: 420, height: 480 },
    clockAt: START,
  });
}

async function showLyrics(payload) {
  await host.fire("media-changed", track(payload.title, payload.artist));
  await host.fire("lyric-update", payload);
  await host.page.clock.runFor(200);
  await host.shell((s) => {
    s.preferredView = "lyric";
    s.setView("lyric", false);
  });
}

const openPanel = async () => {
  await host.shell(() => document.getElementById("capsulon-capsule").classList.add("music-expanded"));
  await settle();
};

// Where the first and the last character of an element's own text are drawn, and its box.
const ends = (selector) =>
  host.page.evaluate((s) => {
    const element = document.querySelector(s);
    const node = element.firstChild;
    const rectOf = (at) => {
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      const r = range.getBoundingClientRect();
      return { left: r.left, right: r.right };
    };
    const box = element.getBoundingClientRect();
    return {
      direction: getComputedStyle(element).direction,
      box: { left: box.left, right: box.right },
      first: rectOf(0),
      last: rectOf(node.data.length - 1),
    };
  }, selector);

describe("right-to-left lines", () => {
  const hebrew = "שלום עולם, זו שורה ארוכה מאוד של שיר בעברית שלא נכנסת בשורה אחת של הקפסולה";
  const arabicTitle = "أغنية طويلة جدا جدا بعنوان لا يتسع في سطر واحد من اللوحة";
  const arabicArtist = "مغني";

  test("the lyric and track lines of the capsule are cut at their logical end", async () => {
    await openLyricView();
    await showLyrics(update(hebrew, arabicTitle, arabicArtist));
    await host.fire("set-expand", true);
    await settle();
    await screenshot("capsule-text-rtl-lyric.png");
    for (const selector of ["#lyric-text", "#lyric-meta"]) {
      const seen = await ends(selector);
      const where = `${selector} ${JSON.stringify(seen)}`;
      assert.equal(seen.direction, "rtl", where);
      // The start shows at the right edge; the end runs out past the left edge.
      assert.ok(seen.first.right <= seen.box.right + SLACK && seen.first.left >= seen.box.left, where);
      assert.ok(seen.first.right >= seen.box.right - 20, where);
      assert.ok(seen.last.left < seen.box.left, where);
      assert.equal(await cut(selector), true, where);
    }
  });

  test("the panel's song, artist and lines take the direction of their own text", async () => {
    await openLyricView();
    const lines = ["first line", "שלום עולם!", "third line"];
    await showLyrics(
      update(lines[1], arabicTitle, arabicArtist, {
        nearby_lyrics: lines.map((text, i) => ({ is_current: i === 1, text })),
      }),
    );
    await host.page.clock.runFor(200);
    await openPanel();
    await screenshot("capsule-text-rtl-panel.png");
    for (const selector of ["#music-panel-song", "#music-panel-artist", ".mp-lyric-current"]) {
      const seen = await ends(selector);
      const where = `${selector} ${JSON.stringify(seen)}`;
      assert.equal(seen.direction, "rtl", where);
      // The last character (for the line, its "!") stands left of the first.
      assert.ok(seen.last.right <= seen.first.left + SLACK, where);
      assert.ok(seen.first.left >= seen.box.left && seen.first.right <= seen.box.right + SLACK, where);
    }
    // A left-to-right line beside it keeps its own direction.
    assert.equal((await ends(".mp-lyric-line:first-child")).direction, "ltr");
  });
});

describe("an endless word in the music panel", () => {
  const word = "W".repeat(200);
  const parts = ["#music-panel-header", "#music-panel-body", "#music-panel-lyrics", "#music-panel-progress", "#music-panel-controls", "#music-panel-volume"];

  // The panel's parts stack without overlap inside the panel, and every line of the lyrics
  // lies inside the lyric list's box, under the one before it.
  async function assertNothingOverlaps(lineSelector) {
    const b = await boxes([CAPSULE, "#music-panel", ...parts]);
    const lines = await host.page.evaluate(
      (s) =>
        [...document.querySelectorAll(s)].map((e) => {
          const r = e.getBoundingClientRect();
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, text: e.textContent.slice(0, 12) };
        }),
      lineSelector,
    );
    const where = JSON.stringify({ b, lines });
    for (let i = 1; i < parts.length; i += 1) {
      assert.ok(b[parts[i - 1]].bottom <= b[parts[i]].top + SLACK, `${parts[i - 1]} over ${parts[i]}: ${where}`);
    }
    assert.ok(b[parts.at(-1)].bottom <= b[CAPSULE].bottom + SLACK, where);
    const list = b["#music-panel-lyrics"];
    assert.ok(lines.length > 0, where);
    lines.forEach((line, i) => {
      assert.ok(line.top >= list.top - SLACK && line.bottom <= list.bottom + SLACK, `line ${i} outside: ${where}`);
      assert.ok(line.left >= list.left - SLACK && line.right <= list.right + SLACK, `line ${i} outside: ${where}`);
      if (i > 0) assert.ok(lines[i - 1].bottom <= line.top + SLACK, `line ${i} overlaps: ${where}`);
    });
  }

  test("as the current line among its neighbours", async () => {
    await openLyricView();
    const texts = ["上一句", word, "下一句歌词", "再下一句"];
    await showLyrics(
      update(word, "歌名", "歌手", { nearby_lyrics: texts.map((text, i) => ({ is_current: i === 1, text })) }),
    );
    await host.page.clock.runFor(200);
    await openPanel();
    await screenshot("capsule-text-panel-long-word.png");
    await assertNothingOverlaps("#mp-lyric-text > .mp-lyric-line");
    // The word breaks into rows inside the panel's width.
    const current = (await boxes([".mp-lyric-current", "#music-panel-lyrics"]));
    assert.ok(current[".mp-lyric-current"].bottom - current[".mp-lyric-current"].top > 40, JSON.stringify(current));
  });

  test("as the panel's plain text, without neighbours", async () => {
    await openLyricView();
    await showLyrics(update(word, "歌名", "歌手"));
    await openPanel();
    await screenshot("capsule-text-panel-long-word-plain.png");
    await assertNothingOverlaps("#mp-lyric-text");
  });
});
