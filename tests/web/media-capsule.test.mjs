// The capsule page's lyric view and music panel in headless Chromium with the fake host and a
// paused page clock: what the media events show, which commands the controls send, the seek
// and volume drags, and opening and closing the panel.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { CAPSULE, openCapsule } from "./capsule-page.mjs";

const START = new Date(2025, 0, 6, 8, 0, 0).getTime();
const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

let host;
let warnings;
afterEach(async () => {
  await host?.close();
  host = undefined;
});

async function open(replies = {}) {
  host = await openCapsule({
    replies: { media_get_volume: 0.3, ...replies },
    viewport: { width: 420, height: 480 },
    clockAt: START,
  });
  warnings = [];
  host.page.on("console", (message) => {
    if (message.type() === "warning") warnings.push(message.text());
  });
  return host;
}

const track = { artist: "歌手", duration_ms: 200000, thumbnail: null, title: "歌名" };
const line = (text, position_ms = 50000, extra = {}) => ({
  artist: "歌手", duration_ms: 200000, position_ms, text, title: "歌名", ...extra,
});
const nearby = (texts, current) => texts.map((text, i) => ({ is_current: i === current, text }));

const text = (selector) => host.textOf(selector);
const style = (selector, property) =>
  host.page.evaluate(([s, p]) => document.querySelector(s).style[p], [selector, property]);
const shown = (selector) => host.page.evaluate((s) => getComputedStyle(document.querySelector(s)).display !== "none", selector);
const currentView = () => host.shell((s) => s.currentView);
const runFor = (ms) => host.page.clock.runFor(ms);
// Size changes and entrances run on the page's own timeline, not the paused clock: wait until
// only the endless disc spin is left before aiming the pointer at anything.
const settle = () =>
  host.until(() => document.getAnimations().every((a) => a.playState === "finished" || a.effect.getTiming().iterations === Infinity));
const openPanelNow = async () => {
  await host.shell(() => document.getElementById("capsulon-capsule").classList.add("music-expanded"));
  await settle();
};

async function startTrack() {
  await host.fire("media-changed", track);
  await host.fire("lyric-update", line("第一句"));
}

async function showLyricView() {
  await startTrack();
  await host.shell((s) => {
    s.preferredView = "lyric";
    s.setView("lyric", false);
  });
}

// The cover turns and halts; the grooves, circles about the disc's centre, never turn.
const discTurning = () =>
  host.page.evaluate(() =>
    [".vinyl-grooves", "#vinyl-cover"].map((selector) => {
      const computed = getComputedStyle(document.querySelector(selector));
      return `${computed.animationName} ${computed.animationPlayState}`;
    }),
  );

describe("lyric view", () => {
  test("at load the disc, still without a cover, waits and the play icon shows", async () => {
    await open();
    assert.deepEqual(await host.classesOf("#vinyl-disc"), ["vinyl-disc"]);
    assert.deepEqual(await discTurning(), ["none running", "vinyl-spin paused"]);
    assert.equal(await shown("#icon-play"), true);
    assert.equal(await shown("#icon-pause"), false);
    assert.equal(await text("#mp-lyric-text"), "♪");
    assert.equal(await text("#mp-time-total"), "0:00");
  });

  test("a new track shows its title, artist and length and resets progress and covers", async () => {
    await open();
    await host.fire("media-changed", { ...track, duration_ms: 3600000 });
    assert.equal(await host.shell((s) => s.hasMedia), true);
    assert.equal(await text("#lyric-text"), "♪");
    assert.equal(await text("#lyric-meta"), "歌手 - 歌名");
    assert.equal(await text("#music-panel-song"), "歌名");
    assert.equal(await text("#music-panel-artist"), "歌手");
    assert.equal(await text("#mp-time-total"), "60:00");
    assert.equal(await style("#progress-fill", "width"), "0%");
    assert.equal(await style("#mp-progress-thumb", "left"), "0%");
    // media-changed came first, so the track's first update does not switch views.
    await host.fire("lyric-update", line("第一句"));
    assert.equal(await currentView(), "time");
    assert.deepEqual(host.errors, []);
  });

  test("a lyric update without a track announced switches to the lyric view", async () => {
    await open();
    await host.fire("lyric-update", line("第一句", 61000));
    assert.equal(await currentView(), "lyric");
    assert.equal(await host.shell((s) => s.preferredView), "lyric");
    assert.deepEqual(await host.classesOf(CAPSULE), ["lyric-collapsed"]);
    assert.equal(await text("#mp-time-current"), "1:01");
    assert.equal(await text("#mp-time-total"), "3:20");
    assert.equal(await style("#progress-fill", "width"), "30.5%");
  });

  // The bar glides between updates only while it shows: a glide on the hidden bar still
  // draws frames, 0.15 s of every 0.2 s update while music plays.
  test("the capsule's bar glides only while the unfolded capsule shows it, and never while seeking", async () => {
    await open();
    await showLyricView();
    const glide = () =>
      host.page.evaluate(() => {
        const computed = getComputedStyle(document.getElementById("progress-fill"));
        return `${computed.transitionProperty} ${computed.transitionDuration}`;
      });
    assert.equal(await glide(), "all 0s");
    await host.fire("set-expand", true);
    await settle();
    assert.equal(await glide(), "width 0.15s");
    await host.page.evaluate(() => document.getElementById("progress-bar").classList.add("seeking"));
    assert.equal(await glide(), "none 0s");
    await host.page.evaluate(() => document.getElementById("progress-bar").classList.remove("seeking"));
    await host.fire("set-expand", false);
    await settle();
    assert.equal(await glide(), "all 0s");
  });

  test("progress is clamped, and a track without length keeps the bars still", async () => {
    await open();
    await host.fire("media-changed", track);
    for (const [position, expected] of [[250000, "100%"], [-5000, "0%"], [100000, "50%"]]) {
      await host.fire("lyric-update", line("句", position));
      assert.equal(await style("#progress-fill", "width"), expected, `position ${position}`);
      assert.equal(await style("#mp-progress-thumb", "left"), expected, `position ${position}`);
    }
    await host.fire("media-changed", { ...track, title: "无长度", duration_ms: 0 });
    await host.fire("lyric-update", { ...line("句", 30000), duration_ms: 0 });
    assert.equal(await style("#progress-fill", "width"), "0%");
    assert.equal(await text("#mp-time-total"), "0:00");
    assert.equal(await text("#mp-time-current"), "0:00");
  });

  test("a changed line fades out and in 140 ms later; a repeated line does not fade", async () => {
    await open();
    await startTrack();
    await runFor(140);
    assert.equal(await text("#lyric-text"), "第一句");
    await host.fire("lyric-update", line("第一句", 52000));
    assert.deepEqual(await host.classesOf("#lyric-text"), []);
    await host.fire("lyric-update", line("第二句", 54000));
    assert.deepEqual(await host.classesOf("#lyric-text"), ["fade"]);
    assert.equal(await text("#lyric-text"), "第一句");
    await runFor(139);
    assert.equal(await text("#lyric-text"), "第一句");
    await runFor(1);
    assert.equal(await text("#lyric-text"), "第二句");
    assert.deepEqual(await host.classesOf("#lyric-text"), []);
  });

  test("a new line of the same track writes only what changed: line, bars, time and panel lines", async () => {
    await open();
    await showLyricView();
    await host.fire("lyric-update", line("c", 50000, { nearby_lyrics: nearby(["a", "b", "c", "d", "e"], 2) }));
    await runFor(200);
    // The view's slide runs on real time; its end lifts the capsule's clip, which is no write
    // of the line's.
    await host.animationsDone();
    await host.page.evaluate(() => {
      window.writes = new Set();
      const name = (node) => node.id || node.className || node.parentElement?.id;
      new MutationObserver((records) => {
        for (const record of records) window.writes.add(name(record.target));
      }).observe(document.body, { subtree: true, attributes: true, childList: true, characterData: true });
    });
    await host.fire("lyric-update", line("d", 52500, { nearby_lyrics: nearby(["b", "c", "d", "e", "f"], 2) }));
    await runFor(200);
    const writes = await host.page.evaluate(() => [...window.writes].sort());
    assert.deepEqual(writes, [
      "lyric-text", "mp-lyric-line", "mp-lyric-line mp-lyric-current", "mp-progress-fill", "mp-progress-thumb",
      "mp-time-current", "progress-fill", "progress-thumb",
    ]);
  });

  test("in mode info or without a line only the title shows, 13 px, and the panel shows the title", async () => {
    await open();
    await startTrack();
    await runFor(140);
    await host.fire("lyric-update", line(null));
    assert.equal(await text("#lyric-text"), "");
    assert.equal(await text("#lyric-meta"), "歌名");
    assert.equal(await style("#lyric-meta", "fontSize"), "13px");
    assert.equal(await style("#lyric-meta", "color"), "rgba(255, 255, 255, 0.85)");
    assert.equal(await text("#mp-lyric-text"), "歌名");

    await host.fire("lyric-mode-changed", "info");
    await host.fire("lyric-update", line("有歌词"));
    await runFor(200);
    assert.equal(await text("#lyric-text"), "");
    assert.equal(await text("#lyric-meta"), "歌名");

    // Back in lyric mode the meta line gets the style sheet's look again; an empty artist
    // still leaves the separator.
    await host.fire("lyric-mode-changed", "lyric");
    await host.fire("lyric-update", { ...line("再来"), artist: "" });
    assert.equal(await text("#lyric-meta"), " - 歌名");
    assert.equal(await style("#lyric-meta", "fontSize"), "");
  });

  test("player text stays text and only PNG or JPEG data URLs become covers", async () => {
    await open();
    const remote = { title: "<img src=x onerror=alert(1)>", artist: "<b>A</b>" };
    await host.fire("media-changed", { ...track, ...remote });
    assert.equal(await text("#music-panel-song"), remote.title);
    await host.fire("lyric-update", line("<i>句</i>", 50000, { ...remote, nearby_lyrics: nearby(["<u>a</u>", "<i>句</i>"], 1) }));
    await runFor(200);
    assert.equal(await text("#lyric-meta"), "<b>A</b> - <img src=x onerror=alert(1)>");
    assert.equal(await text("#lyric-text"), "<i>句</i>");
    const elements = await host.page.evaluate(
      () => document.querySelectorAll("#lyric-area img, #lyric-area b, #lyric-area i, #lyric-area u").length,
    );
    assert.equal(elements, 0);

    const cover = () => style("#vinyl-cover", "backgroundImage");
    await host.fire("media-thumbnail", { thumbnail: PNG });
    assert.equal(await cover(), `url("${PNG}")`);
    assert.equal(await style("#music-panel-cover-img", "backgroundImage"), `url("${PNG}")`);
    for (const bad of [
      "http://127.0.0.1:9/cover.png",
      "data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=",
      'data:image/png;base64,AAAA") , url("http://127.0.0.1:9/x',
      "javascript:alert(1)",
      "",
    ]) {
      await host.fire("media-thumbnail", { thumbnail: bad });
      assert.equal(await cover(), `url("${PNG}")`, bad);
    }
    const jpeg = "data:image/jpeg;base64,/9j/4AAQSkZJRg==";
    await host.fire("media-thumbnail", { thumbnail: jpeg });
    assert.equal(await cover(), `url("${jpeg}")`);
    // Every track change clears the covers until its own arrives.
    await host.fire("media-changed", { ...track, title: "下一首" });
    assert.equal(await cover(), "");
  });

  test("the panel's lines follow nearby_lyrics: count, current line and a 120 ms fade-in", async () => {
    await open();
    await startTrack();
    await host.fire("lyric-update", line("c", 50000, { nearby_lyrics: nearby(["a", "b", "c", "d", "e"], 2) }));
    const lines = () =>
      host.page.evaluate(() =>
        [...document.querySelectorAll("#mp-lyric-text > *")].map((e) => ({
          text: e.textContent, className: e.className, opacity: e.style.opacity,
        })),
      );
    let got = await lines();
    assert.equal(got.length, 5);
    assert.ok(got.every((l) => l.opacity === "0" && l.text === ""));
    await runFor(120);
    got = await lines();
    assert.deepEqual(got.map((l) => l.text), ["a", "b", "c", "d", "e"]);
    assert.deepEqual(got.map((l) => l.className), [
      "mp-lyric-line", "mp-lyric-line", "mp-lyric-line mp-lyric-current", "mp-lyric-line", "mp-lyric-line",
    ]);
    assert.ok(got.every((l) => l.opacity === ""));

    await host.fire("lyric-update", line("d", 60000, { nearby_lyrics: nearby(["a", "c", "d"], 2) }));
    got = await lines();
    assert.equal(got.length, 3);
    // An unchanged first line does not fade; the others do until their text comes in.
    assert.deepEqual(got.map((l) => l.opacity), ["", "0", "0"]);
    await runFor(120);
    got = await lines();
    assert.deepEqual(got.map((l) => [l.text, l.className]), [
      ["a", "mp-lyric-line"], ["c", "mp-lyric-line"], ["d", "mp-lyric-line mp-lyric-current"],
    ]);
  });

  test("a track that goes away leaves the lyric view; elsewhere only the dots change", async () => {
    await open();
    await showLyricView();
    await host.fire("playback-state", true);
    await host.fire("lyric-update", null);
    assert.equal(await currentView(), "time");
    assert.equal(await host.shell((s) => s.preferredView), "time");
    assert.equal(await host.shell((s) => s.hasMedia), false);
    assert.equal(await shown("#icon-play"), true);
    assert.deepEqual(await host.classesOf("#vinyl-disc"), ["vinyl-disc", "paused"]);
    assert.equal(await host.page.locator("#view-dots .view-dot").count(), 1);

    await host.fire("media-paused", { artist: "歌手", title: "歌名" });
    assert.equal(await host.shell((s) => s.hasMedia), true);
    await host.shell((s) => s.updateViewDots());
    assert.equal(await host.page.locator("#view-dots .view-dot").count(), 2);
    await host.fire("lyric-update", null);
    assert.equal(await currentView(), "time");
    assert.equal(await host.page.locator("#view-dots .view-dot").count(), 1);
  });

  test("lyric mode off leaves the lyric view and hides its dot", async () => {
    await open();
    await showLyricView();
    await host.fire("lyric-mode-changed", "off");
    assert.equal(await host.shell((s) => s.currentLyricMode), "off");
    assert.equal(await currentView(), "time");
    assert.equal(await host.shell((s) => s.preferredView), "time");
    assert.equal(await host.page.locator("#view-dots .view-dot").count(), 1);
    // While off, a track's update does not bring the lyric view back.
    await host.fire("lyric-update", null);
    await host.fire("lyric-update", line("句"));
    assert.equal(await currentView(), "time");
  });

  test("play state switches both play buttons and the disc", async () => {
    await open();
    await host.fire("media-changed", { ...track, thumbnail: PNG });
    await host.fire("playback-state", true);
    assert.deepEqual(
      await Promise.all(["#icon-play", "#icon-pause", ".mp-icon-play", ".mp-icon-pause"].map(shown)),
      [false, true, false, true],
    );
    assert.deepEqual(await host.classesOf("#vinyl-disc"), ["vinyl-disc", "has-cover"]);
    assert.deepEqual(await discTurning(), ["none running", "vinyl-spin running"]);
    await host.fire("playback-state", false);
    assert.deepEqual(
      await Promise.all(["#icon-play", "#icon-pause", ".mp-icon-play", ".mp-icon-pause"].map(shown)),
      [true, false, true, false],
    );
    assert.deepEqual(await host.classesOf("#vinyl-disc"), ["vinyl-disc", "has-cover", "paused"]);
    assert.deepEqual(await discTurning(), ["none running", "vinyl-spin paused"]);
  });

  // A disc without a cover is circles about its centre: its turn would draw frames that show
  // nothing. It turns while a cover shows and halts when the cover goes.
  test("the disc turns only while it shows a cover", async () => {
    await open();
    await host.fire("playback-state", true);
    const steps = [
      ["no cover yet", { ...track }, "paused"],
      ["a cover", { ...track, title: "有封面", thumbnail: PNG }, "running"],
      ["a track without one", { ...track, title: "无封面" }, "paused"],
      ["a refused cover", { ...track, title: "坏封面", thumbnail: "data:text/html;base64,PGI+" }, "paused"],
    ];
    for (const [what, next, state] of steps) {
      await host.fire("media-changed", next);
      assert.deepEqual(await discTurning(), ["none running", `vinyl-spin ${state}`], what);
    }
    // The cover arriving later by itself starts the turn.
    await host.fire("media-thumbnail", { thumbnail: PNG });
    assert.deepEqual(await discTurning(), ["none running", "vinyl-spin running"]);
  });
});

// Each turning part, and each part lying over one, is a layer the engine puts together at
// every step; the parts that are circles about the centre show nothing when turned.
test("of the turning disc only the cover turns, with the centre drawn on it and nothing over it", async () => {
  await open();
  await showLyricView();
  await host.fire("playback-state", true);
  await host.fire("media-thumbnail", { thumbnail: PNG });
  const parts = await host.page.evaluate(() =>
    [...document.querySelectorAll("#vinyl-disc *")].map((part) => [part.className, getComputedStyle(part).animationName]),
  );
  assert.deepEqual(parts, [["vinyl-grooves", "none"], ["vinyl-cover", "vinyl-spin"]]);
  const centre = await host.page.evaluate(() => {
    const centreOf = (rect) => [rect.left + rect.width / 2, rect.top + rect.height / 2];
    const dot = getComputedStyle(document.getElementById("vinyl-cover"), "::after");
    return {
      dot: [dot.content, dot.width, dot.height, dot.backgroundColor, dot.borderRadius],
      coverCentre: centreOf(document.getElementById("vinyl-cover").getBoundingClientRect()),
      discCentre: centreOf(document.getElementById("vinyl-disc").getBoundingClientRect()),
    };
  });
  assert.deepEqual(centre.dot, ['""', "4px", "4px", "rgb(85, 85, 85)", "50%"]);
  // The turned cover's box is computed from its corners: the same centre to within rounding.
  const off = Math.hypot(centre.coverCentre[0] - centre.discCentre[0], centre.coverCentre[1] - centre.discCentre[1]);
  assert.ok(off < 0.01, JSON.stringify(centre));
});

// A layer as large as the view is put together with the box beneath it at every step of the
// disc, and a clip of the disc's is applied to the turning cover's layer at every step: folded,
// the line (its fades, its new texts) and the turning cover draw in layers of their own and the
// disc clips nothing. Unfolded, or with the panel open, the view draws often and keeps its layer,
// so that drawing it again does not draw the box and its shadow.
test("folded, the line and the cover draw in layers of their own; unfolded, the whole view", async () => {
  await open();
  await showLyricView();
  await host.fire("playback-state", true);
  const layers = () =>
    host.page.evaluate(() => {
      const computed = (id) => getComputedStyle(document.getElementById(id));
      return {
        view: computed("lyric-area").willChange,
        line: computed("lyric-text").willChange,
        discClip: computed("vinyl-disc").overflow,
      };
    });
  assert.deepEqual(await layers(), { view: "auto", line: "opacity", discClip: "visible" });
  await host.fire("set-expand", true);
  await settle();
  assert.deepEqual(await layers(), { view: "transform", line: "opacity", discClip: "visible" });
  await host.fire("set-expand", false);
  await settle();
  assert.equal((await layers()).view, "auto");
  await openPanelNow();
  assert.equal((await layers()).view, "transform");
});

test("the disc turns once in 8 s, in even steps of a tenth of a second", async () => {
  await open();
  await showLyricView();
  await host.fire("playback-state", true);
  // The cover's angle at moments of the turn, set on its own animation: 4.5° a step.
  const moments = [0, 50, 99, 100, 150, 1000, 4050, 7999, 8000, 8050];
  const angles = await host.page.evaluate((times) => {
    const cover = document.querySelector("#vinyl-cover");
    const [turn] = cover.getAnimations();
    turn.pause();
    return times.map((time) => {
      turn.currentTime = time;
      const { a, b } = new DOMMatrix(getComputedStyle(cover).transform);
      return Math.round(((Math.atan2(b, a) * 180) / Math.PI + 360) % 360 * 100) / 100;
    });
  }, moments);
  assert.deepEqual(angles, [0, 0, 0, 4.5, 4.5, 45, 180, 355.5, 0, 0]);
});

describe("controls", () => {
  test("the six buttons send their commands and open no panel", async () => {
    await open();
    await showLyricView();
    await host.fire("set-expand", true);
    await host.clearCalls();
    for (const id of ["btn-prev", "btn-play", "btn-next"]) await host.page.click(`#${id}`);
    await host.shell((s) => {
      document.getElementById("capsulon-capsule").classList.add("music-expanded");
    });
    for (const id of ["mp-prev", "mp-play", "mp-next"]) await host.page.click(`#${id}`);
    await runFor(300);
    const names = (await host.commandNames()).filter((c) => c.startsWith("media_") || c === "set_music_expanded");
    assert.deepEqual(names, ["media_prev", "media_play_pause", "media_next", "media_prev", "media_play_pause", "media_next"]);
    assert.deepEqual(await host.argsOf("media_play_pause"), [{}, {}]);
  });

  test("dragging the capsule's bar seeks to a whole millisecond; updates meanwhile move only the panel", async () => {
    await open({ media_seek: { error: "no session" } });
    await showLyricView();
    await host.fire("set-expand", true);
    await settle();
    const box = await host.page.locator("#progress-bar").boundingBox();
    const y = box.y + box.height / 2;
    await host.page.mouse.move(box.x + box.width * 0.2, y);
    await host.page.mouse.down();
    assert.deepEqual(await host.classesOf("#progress-bar"), ["progress-bar", "seeking"]);
    await host.page.mouse.move(box.x + box.width * 0.4, y);
    await host.fire("lyric-update", line("第二句", 150000));
    assert.equal(await style("#mp-progress-fill", "width"), "75%");
    const dragged = Number.parseFloat(await style("#progress-fill", "width"));
    assert.ok(Math.abs(dragged - 40) < 1, `capsule bar at ${dragged}%`);
    const endX = Math.round(box.x + box.width * 0.7);
    await host.page.mouse.move(endX, y);
    await host.page.mouse.up();
    const [{ positionMs }] = await host.argsOf("media_seek");
    const expected = await host.page.evaluate((x) => {
      const rect = document.getElementById("progress-bar").getBoundingClientRect();
      return Math.round(((x - rect.left) / rect.width) * 200000);
    }, endX);
    assert.ok(Number.isInteger(positionMs));
    assert.equal(positionMs, expected);
    assert.deepEqual(await host.classesOf("#progress-bar"), ["progress-bar"]);
    assert.deepEqual(await host.argsOf("start_drag"), []);
    await host.until(() => true);
    assert.ok(warnings.some((w) => w.startsWith("Seek failed:") && w.includes("no session")), warnings.join("|"));
  });

  test("the panel's bar shows the time it points at while dragging", async () => {
    await open();
    await showLyricView();
    await openPanelNow();
    const box = await host.page.locator("#mp-progress-bar").boundingBox();
    const y = box.y + box.height / 2;
    await host.page.mouse.move(box.x + 1, y);
    await host.page.mouse.down();
    await host.page.mouse.move(box.x + box.width / 2, y);
    const current = await text("#mp-time-current");
    assert.match(current, /^1:(39|40|41)$/);
    await host.fire("lyric-update", line("句", 10000));
    assert.equal(await text("#mp-time-current"), current);
    await host.page.mouse.up();
    assert.equal((await host.argsOf("media_seek")).length, 1);
  });

  test("without a length a press on the bar does not seek and may drag the capsule", async () => {
    await open();
    await host.fire("media-changed", { ...track, duration_ms: 0 });
    await host.fire("lyric-update", { ...line("句"), duration_ms: 0 });
    await host.shell((s) => s.setView("lyric", false));
    await host.fire("set-expand", true);
    await settle();
    const box = await host.page.locator("#progress-bar").boundingBox();
    const y = box.y + box.height / 2;
    await host.page.mouse.move(box.x + 10, y);
    await host.page.mouse.down();
    await host.page.mouse.move(box.x + 40, y);
    await host.page.mouse.up();
    assert.deepEqual(await host.argsOf("media_seek"), []);
    assert.deepEqual(await host.argsOf("start_drag"), [{}]);
    assert.deepEqual(await host.classesOf("#progress-bar"), ["progress-bar"]);
  });

  test("a volume drag sends at the press, at most once per 50 ms while moving, and at the release", async () => {
    await open({ media_set_volume: { error: "no sink" } });
    await showLyricView();
    await openPanelNow();
    const box = await host.page.locator("#mp-volume-bar").boundingBox();
    const y = box.y + box.height / 2;
    await host.page.mouse.move(box.x + 2, y);
    await host.page.mouse.down();
    for (let step = 1; step <= 8; step++) await host.page.mouse.move(box.x + step * 10, y);
    assert.equal((await host.argsOf("media_set_volume")).length, 2); // press + first move
    await runFor(50);
    await host.page.mouse.move(box.x + 95, y);
    await host.page.mouse.move(box.x + 100, y);
    assert.equal((await host.argsOf("media_set_volume")).length, 3);
    const endX = box.x + box.width * 0.9;
    await host.page.mouse.move(endX, y);
    await host.page.mouse.up();
    const volumes = (await host.argsOf("media_set_volume")).map((a) => a.volume);
    assert.equal(volumes.length, 4);
    assert.ok(Math.abs(volumes[3] - 0.9) < 0.02, `final volume ${volumes[3]}`);
    assert.ok(volumes.every((v) => v >= 0 && v <= 1));
    const fill = Number.parseFloat(await style("#mp-volume-fill", "width"));
    assert.ok(Math.abs(fill - 90) < 2, `fill ${fill}`);
    await host.until(() => true);
    assert.equal(warnings.filter((w) => w.startsWith("Set volume failed:")).length, 1, warnings.join("|"));
    assert.deepEqual(await host.argsOf("start_drag"), []);
  });
});

describe("music panel", () => {
  test("a single click opens the panel after 250 ms with the volume read; the header click closes it", async () => {
    await open();
    await showLyricView();
    await host.clearCalls();
    await host.page.click("#lyric-text-wrap", { position: { x: 5, y: 5 } });
    await runFor(249);
    assert.deepEqual(await host.classesOf(CAPSULE), ["lyric-collapsed"]);
    await runFor(1);
    assert.ok((await host.classesOf(CAPSULE)).includes("music-expanded"));
    assert.equal(await host.shell((s) => s.heightSyncSuppressed), true);
    assert.deepEqual(await host.argsOf("set_music_expanded"), [{ expanded: true, width: 380, height: 430 }]);
    await host.waitForCall("media_get_volume");
    await host.until(() => document.getElementById("mp-volume-fill").style.width === "30%");
    assert.equal(await style("#mp-volume-thumb", "left"), "30%");
    assert.equal(await text("#music-panel-song"), "歌名");
    await runFor(400);
    assert.equal(await host.shell((s) => s.heightSyncSuppressed), false);

    // A click in the panel outside its header does nothing.
    await settle();
    await host.page.click("#music-panel-lyrics");
    await runFor(300);
    assert.ok((await host.classesOf(CAPSULE)).includes("music-expanded"));
    assert.equal((await host.argsOf("set_music_expanded")).length, 1);

    await host.page.click("#music-panel-header");
    await runFor(250);
    assert.ok(!(await host.classesOf(CAPSULE)).includes("music-expanded"));
    // The window is given up once the capsule has shrunk, not while it shrinks.
    assert.equal((await host.argsOf("set_music_expanded")).length, 1);
    await host.until(() => window.__fakeHost.calls("set_music_expanded").length === 2);
    const [, closing] = await host.argsOf("set_music_expanded");
    // Measured once shrunk: the folded lyric capsule plus the page's 5 px top padding and 5 px.
    assert.equal(closing.expanded, false);
    assert.equal(closing.width, 320);
    assert.equal(closing.height, 60);
    assert.equal(await host.shell((s) => s.heightSyncSuppressed), true);
    await runFor(500);
    assert.equal(await host.shell((s) => s.heightSyncSuppressed), false);
  });

  test("a double click opens no panel, and clicks on the bar or buttons open none", async () => {
    await open();
    await showLyricView();
    await host.page.dblclick("#lyric-text-wrap", { position: { x: 5, y: 5 } });
    await runFor(400);
    assert.ok(!(await host.classesOf(CAPSULE)).includes("music-expanded"));
    assert.deepEqual(await host.argsOf("set_music_expanded"), []);
  });

  // The lyric view playing with `texts` around the current line `texts[current]`, its
  // music panel open.
  async function openPanelWithLines(texts, current) {
    await open();
    await startTrack();
    await host.fire("lyric-update", line(texts[current], 50000, { nearby_lyrics: nearby(texts, current) }));
    await runFor(120);
    await host.shell((s) => {
      s.preferredView = "lyric";
      s.setView("lyric", false);
    });
    await openPanelNow();
  }

  test("a current line as wide as the panel's row stays whole after its 1.05 scale", async () => {
    const long = "这是一句很长很长的歌词，它比音乐面板的这一行还要宽，放大之后两端都不能被裁掉";
    await openPanelWithLines(["上一句", long, "下一句"], 1);
    const seen = await host.page.evaluate(() => {
      const current = document.querySelector(".mp-lyric-current");
      const row = document.getElementById("music-panel-lyrics").getBoundingClientRect();
      const box = current.getBoundingClientRect();
      return { text: current.textContent, transform: getComputedStyle(current).transform, left: box.left, right: box.right, rowLeft: row.left, rowRight: row.right };
    });
    const where = JSON.stringify(seen);
    assert.equal(seen.text, long);
    assert.notEqual(seen.transform, "none", where);
    // Wrapped to the row's width and scaled by 1.05 about its centre, it still fits the row.
    assert.ok(seen.right - seen.left > (seen.rowRight - seen.rowLeft) * 0.9, where);
    assert.ok(seen.left >= seen.rowLeft - 0.5 && seen.right <= seen.rowRight + 0.5, where);
  });

  // Every row of the panel's list shows whole, however long its lines: none overflows the
  // list, so none is sliced at its top or bottom edge.
  const longLine = "这是一句很长很长的歌词，它比音乐面板的这一行还要宽得多，所以要折成好几行才能放下，再加上一些字让它更长一点";
  const endlessWord = "ahhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh";
  const lyricLists = [
    ["three long lines around the current one", ["上一句", longLine, longLine, longLine, "下一句"], 2],
    ["five long lines", [longLine, longLine, longLine, longLine, longLine], 2],
    ["an endless word among long lines", [longLine, endlessWord, longLine, longLine, longLine], 1],
    ["the first line current, two long after it", [longLine, longLine, longLine], 0],
    ["the last line current", [longLine, longLine, longLine], 2],
  ];
  for (const [name, texts, current] of lyricLists) {
    test(`the panel's lyric list shows every row whole: ${name}`, async () => {
      await openPanelWithLines(texts, current);
      const seen = await host.page.evaluate(() => {
        const list = document.getElementById("music-panel-lyrics");
        const box = list.getBoundingClientRect();
        const lines = [...document.querySelectorAll("#mp-lyric-text > .mp-lyric-line")];
        return {
          listHeight: list.clientHeight,
          contentHeight: list.scrollHeight,
          lines: lines.map((l) => {
            const r = l.getBoundingClientRect();
            // The layout box, before the current line's scale.
            return { top: l.offsetTop - list.offsetTop, height: l.offsetHeight, clamped: l.scrollHeight > l.clientHeight, inside: r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5 };
          }),
        };
      });
      const where = JSON.stringify(seen);
      assert.equal(seen.lines.length, texts.length, where);
      assert.ok(seen.contentHeight <= seen.listHeight, where);
      assert.ok(seen.lines.every((l) => l.inside), where);
      // Long lines are cut with an ellipsis, not dropped: each shows at least one row.
      assert.ok(seen.lines.every((l) => l.height >= 17), where);
    });
  }

  test("leaving the lyric view closes the open panel and tells the native side", async () => {
    await open();
    await showLyricView();
    await host.page.click("#lyric-text-wrap", { position: { x: 5, y: 5 } });
    await runFor(250);
    await settle();
    await host.shell((s) => s.setView("time", false));
    const calls = await host.argsOf("set_music_expanded");
    assert.equal(calls.length, 2);
    assert.deepEqual(calls[1], { expanded: false, width: 380, height: 430 });
  });
});
