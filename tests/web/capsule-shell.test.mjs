// The capsule page shell in headless Chromium with the fake host: start-up, clock, views and
// their dots, folding, notices, the context menu, the indicator colour and plain-text output.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { CAPSULE, openCapsule, screenshotPixels } from "./capsule-page.mjs";

let host;
afterEach(async () => {
  await host?.close();
  host = undefined;
});

const at = (...parts) => new Date(...parts).getTime();

// The top-left pixel of a PNG screenshot (colour type 6, RGBA), read by the page.
const firstPixel = async (shot) => (await screenshotPixels(host.page, shot)).rgba.slice(0, 4);

describe("start-up", () => {
  test("listens once to each of the 20 events, in order, with the Any target", async () => {
    host = await openCapsule();
    const listens = await host.argsOf("plugin:event|listen");
    assert.deepEqual(
      listens.map((a) => a.event),
      [
        "context-menu-action", "set-expand", "show-notice", "notice-timeout", "reset-view",
        "privacy-usage", "clipboard-urls", "lyric-mode-changed", "indicator-color-changed",
        "agent-window-size-changed", "playback-state", "lyric-update", "media-changed",
        "media-paused", "media-thumbnail", "weather-city-changed", "ai-token",
        "ai-thinking-token", "ai-status", "ai-settings-changed",
      ],
    );
    for (const args of listens) assert.deepEqual(args.target, { kind: "Any" });
  });

  test("reads the settings, tells the native side the time view and syncs the folded height", async () => {
    host = await openCapsule();
    await host.waitForCall("sync_window_height");
    assert.deepEqual(await host.argsOf("get_settings"), [{}]);
    assert.deepEqual(await host.argsOf("set_current_view"), [{ view: "time" }]);
    assert.deepEqual(await host.argsOf("sync_window_height"), [{ height: 60 }]);
    const shown = await host.page.evaluate(() =>
      ["time-wrapper", "lyric-area", "agent-area"].map((id) => getComputedStyle(document.getElementById(id)).display),
    );
    assert.deepEqual(shown, ["flex", "none", "none"]);
    assert.deepEqual(host.errors, []);
  });

  test("the window around the capsule stays transparent", async () => {
    host = await openCapsule();
    const backgrounds = await host.page.evaluate(() =>
      [document.documentElement, document.body].map((e) => getComputedStyle(e).backgroundColor),
    );
    assert.deepEqual(backgrounds, ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"]);
    const shot = await host.page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width: 4, height: 4 } });
    // The corner far from the capsule must be see-through.
    assert.equal((await firstPixel(shot))[3], 0);
  });

  // The capsule is one filled box with its shadow, so its rounded edge is drawn as any filled
  // shape's. Each view draws in a layer of its own: drawing a view again (the clock's tick)
  // then does not draw the box and blur its shadow again, which in the program's web view
  // cost as much as the rest of a frame. The folded lyric view draws its line in a layer of
  // its own instead (media-capsule.test.mjs).
  test("the capsule is a filled box casting its shadow, and each view draws in a layer of its own", async () => {
    host = await openCapsule();
    const look = await host.page.evaluate(() => {
      const capsule = document.getElementById("capsulon-capsule");
      const box = getComputedStyle(capsule);
      const rect = capsule.getBoundingClientRect();
      return {
        fill: [box.backgroundColor, box.backgroundImage],
        shadow: box.boxShadow,
        views: ["time-wrapper", "agent-area"].map((id) => getComputedStyle(document.getElementById(id)).willChange),
        point: { x: Math.round(rect.left + 12), y: Math.round(rect.top + rect.height / 2) },
      };
    });
    assert.deepEqual(look.fill, ["rgb(10, 10, 10)", "none"]);
    assert.equal(look.shadow, "rgba(0, 0, 0, 0.4) 0px 2px 10px 0px");
    assert.deepEqual(look.views, ["transform", "transform"]);
    const shot = await host.page.screenshot({ omitBackground: true, clip: { ...look.point, width: 1, height: 1 } });
    assert.deepEqual(await firstPixel(shot), [10, 10, 10, 255]);
  });
});

describe("clock", () => {
  test("writes HH:MM:SS and the short date, and ticks every second", async () => {
    host = await openCapsule({ clockAt: at(2025, 0, 5, 9, 5, 7) });
    assert.equal(await host.textOf("#time-text"), "09:05:07");
    assert.equal(await host.textOf("#date-text"), "周日 1/5");
    await host.page.clock.runFor(1000);
    assert.equal(await host.textOf("#time-text"), "09:05:08");
    await host.page.clock.runFor(3 * 60 * 1000);
    assert.equal(await host.textOf("#time-text"), "09:08:08");
  });

  // A playing lyric view changes nothing in the page between its lines but its own line.
  test("behind another view the clock writes nothing, and reads the time again as its view shows", async () => {
    host = await openCapsule({ clockAt: at(2025, 0, 5, 9, 5, 7) });
    await host.shell((s) => {
      s.hasMedia = true;
      s.setView("lyric", false);
    });
    await host.page.evaluate(() => {
      window.clockWrites = 0;
      const observer = new MutationObserver((records) => { window.clockWrites += records.length; });
      observer.observe(document.getElementById("time-wrapper"), { subtree: true, childList: true, characterData: true });
    });
    await host.page.clock.runFor(5000);
    assert.equal(await host.page.evaluate(() => window.clockWrites), 0);
    await host.shell((s) => s.setView("time", true));
    assert.equal(await host.textOf("#time-text"), "09:05:12");
    await host.shell((s) => s.setView("lyric", false));
    await host.page.clock.runFor(61 * 1000);
    await host.shell((s) => s.setView("time", false));
    assert.equal(await host.textOf("#time-text"), "09:06:13");
    await host.page.clock.runFor(1000);
    assert.equal(await host.textOf("#time-text"), "09:06:14");
  });

  test("midnight reads 00, and the dates have no leading zeros", async () => {
    host = await openCapsule({ clockAt: at(2024, 11, 31, 23, 59, 59) });
    await host.page.clock.runFor(1000);
    assert.equal(await host.textOf("#time-text"), "00:00:00");
    assert.equal(await host.textOf("#date-text"), "周三 1/1");
    const table = [
      [[2025, 0, 5], "周日 1/5"],
      [[2026, 2, 11], "周三 3/11"],
      [[2024, 11, 31], "周二 12/31"],
      [[2025, 9, 4], "周六 10/4"],
      [[2025, 5, 2], "周一 6/2"],
    ];
    for (const [date, expected] of table) {
      const text = await host.shell((s, d) => s.formatDate(new Date(d[0], d[1], d[2], 12)), date);
      assert.equal(text, expected, `formatDate ${date}`);
    }
  });
});

// Sets the shell state, then rebuilds the dots.
const setState = (state) =>
  host.shell((s, st) => {
    s.hasMedia = st.hasMedia;
    s.currentLyricMode = st.lyricMode;
    s.aiEnabled = st.aiEnabled;
    if (st.view) s.setView(st.view, false);
    s.updateViewDots();
  }, state);

const dots = () =>
  host.page.evaluate(() => ({
    hasViews: document.getElementById("view-switcher").classList.contains("has-views"),
    dots: [...document.querySelectorAll("#view-dots .view-dot")].map(
      (d) => `${d.title}${d.classList.contains("active") ? "*" : ""}`,
    ),
  }));

describe("views", () => {
  test("the dots follow the available views", async () => {
    host = await openCapsule();
    const table = [
      [{ hasMedia: false, lyricMode: "lyric", aiEnabled: false }, { hasViews: false, dots: ["时间视图*"] }],
      [{ hasMedia: true, lyricMode: "off", aiEnabled: false }, { hasViews: false, dots: ["时间视图*"] }],
      [{ hasMedia: true, lyricMode: "info", aiEnabled: false }, { hasViews: true, dots: ["时间视图*", "歌词视图"] }],
      [{ hasMedia: false, lyricMode: "lyric", aiEnabled: true }, { hasViews: true, dots: ["时间视图*", "AI 助手视图"] }],
      [
        { hasMedia: true, lyricMode: "lyric", aiEnabled: true, view: "lyric" },
        { hasViews: true, dots: ["时间视图", "歌词视图*", "AI 助手视图"] },
      ],
    ];
    for (const [state, expected] of table) {
      await setState(state);
      assert.deepEqual(await dots(), expected, JSON.stringify(state));
    }
  });

  test("the switcher shows only while unfolded with more than one view", async () => {
    host = await openCapsule();
    const visible = () => host.page.evaluate(() => getComputedStyle(document.getElementById("view-switcher")).display !== "none");
    await setState({ hasMedia: true, lyricMode: "lyric", aiEnabled: false });
    assert.equal(await visible(), false);
    await host.fire("set-expand", true);
    assert.equal(await visible(), true);
    await setState({ hasMedia: false, lyricMode: "lyric", aiEnabled: false });
    assert.equal(await visible(), false);
  });

  test("a double click with only the time view does nothing", async () => {
    // Under a paused page clock a pulse, had one started, would still show.
    host = await openCapsule({ clockAt: at(2025, 0, 5, 9, 0, 0) });
    await host.clearCalls();
    await host.page.dblclick(CAPSULE);
    assert.deepEqual(await host.commandNames(), []);
    assert.ok(!(await host.classesOf(CAPSULE)).includes("switch-pulse"));
  });

  test("a double click cycles time → lyric → agent → time, with a pulse each time", async () => {
    // The page clock stands still, so each pulse lasts until the test lets its time pass.
    host = await openCapsule({ clockAt: at(2025, 0, 5, 9, 0, 0) });
    await setState({ hasMedia: true, lyricMode: "lyric", aiEnabled: true });
    await host.clearCalls();
    for (const expected of ["lyric", "agent", "time"]) {
      await host.page.dblclick(CAPSULE);
      assert.equal(await host.shell((s) => s.currentView), expected);
      assert.equal(await host.shell((s) => s.preferredView), expected);
      assert.ok((await host.classesOf(CAPSULE)).includes("switch-pulse"), `a pulse on the switch to ${expected}`);
      await host.page.clock.runFor(360);
      assert.ok(!(await host.classesOf(CAPSULE)).includes("switch-pulse"), `the pulse to ${expected} ended`);
    }
    assert.deepEqual(await host.argsOf("set_current_view"), [{ view: "lyric" }, { view: "agent" }, { view: "time" }]);
    const shown = await host.until(() => getComputedStyle(document.getElementById("agent-area")).display === "none");
    assert.ok(shown);
  });

  test("a dot click switches and remembers the view; the current view's dot only refreshes", async () => {
    host = await openCapsule();
    await setState({ hasMedia: true, lyricMode: "lyric", aiEnabled: false });
    await host.fire("set-expand", true);
    await host.clearCalls();
    await host.page.click('.view-dot[title="歌词视图"]');
    assert.equal(await host.shell((s) => s.preferredView), "lyric");
    assert.ok((await host.classesOf(CAPSULE)).includes("expanded"));
    await host.page.click('.view-dot[title="歌词视图"]');
    const animating = await host.page.evaluate(() => document.getElementById("lyric-area").getAnimations().length);
    assert.equal(animating, 0);
    assert.deepEqual(await host.argsOf("set_current_view"), [{ view: "lyric" }, { view: "lyric" }]);
    assert.deepEqual(await host.argsOf("start_drag"), []);
  });

  test("folded in the lyric view with a track the capsule is 320 wide; measureCapsule adds the padding", async () => {
    host = await openCapsule();
    await setState({ hasMedia: true, lyricMode: "lyric", aiEnabled: false, view: "lyric" });
    assert.ok((await host.classesOf(CAPSULE)).includes("lyric-collapsed"));
    await host.until(() => document.getElementById("capsulon-capsule").getBoundingClientRect().width === 320);
    assert.deepEqual(await host.shell((s) => s.measureCapsule()), { width: 320, height: 60 });
  });

  test("leaving a view closes its open panel and tells the native side", async () => {
    host = await openCapsule({ clockAt: at(2025, 0, 5, 9, 0, 0) });
    await setState({ hasMedia: true, lyricMode: "lyric", aiEnabled: true, view: "lyric" });
    await host.page.evaluate(() => document.getElementById("capsulon-capsule").classList.add("music-expanded"));
    await host.until(() => document.getElementById("capsulon-capsule").getBoundingClientRect().height === 420);
    await host.clearCalls();
    await host.shell((s) => s.setView("agent", false));
    assert.deepEqual(await host.argsOf("set_music_expanded"), [{ expanded: false, width: 380, height: 430 }]);
    assert.ok(!(await host.classesOf(CAPSULE)).includes("music-expanded"));

    await host.page.evaluate(() => document.getElementById("capsulon-capsule").classList.add("agent-expanded"));
    await host.shell((s) => s.setView("time", false));
    assert.ok(!(await host.classesOf(CAPSULE)).includes("agent-expanded"));
    await host.page.clock.runFor(379);
    assert.deepEqual(await host.argsOf("set_agent_expanded"), []);
    await host.page.clock.runFor(1);
    assert.deepEqual(await host.argsOf("set_agent_expanded"), [{ expanded: false }]);
  });
});

describe("set-expand", () => {
  test("true unfolds and false folds back to the view's size", async () => {
    host = await openCapsule();
    await setState({ hasMedia: true, lyricMode: "lyric", aiEnabled: false, view: "lyric" });
    await host.fire("set-expand", true);
    let classes = await host.classesOf(CAPSULE);
    assert.ok(classes.includes("expanded") && !classes.includes("lyric-collapsed"));
    await host.fire("set-expand", false);
    classes = await host.classesOf(CAPSULE);
    assert.ok(!classes.includes("expanded") && classes.includes("lyric-collapsed"));
  });

  test("the open AI panel ignores true and keeps its size on false; true is ignored while minimised", async () => {
    host = await openCapsule({ clockAt: at(2025, 0, 5, 9, 0, 0) });
    await host.page.evaluate(() => document.getElementById("capsulon-capsule").classList.add("agent-expanded"));
    await host.fire("set-expand", true);
    assert.ok(!(await host.classesOf(CAPSULE)).includes("expanded"));
    // A notice unfolded the capsule under the panel; the native side's fold is remembered
    // (the capsule is folded once the panel closes), and the panel stays as it is.
    await host.page.evaluate(() => document.getElementById("capsulon-capsule").classList.add("expanded"));
    await host.fire("set-expand", false);
    assert.deepEqual(await host.classesOf(CAPSULE), ["agent-expanded"], "false with the AI panel open");

    await host.page.evaluate(() => document.getElementById("capsulon-capsule").classList.remove("agent-expanded", "expanded"));
    await host.fire("context-menu-action", "minimize");
    await host.page.clock.runFor(300);
    await host.fire("set-expand", true);
    assert.ok(!(await host.classesOf(CAPSULE)).includes("expanded"));
  });

  test("false with the address list open resets the view and ends the interaction", async () => {
    host = await openCapsule();
    await host.page.evaluate(() => {
      const list = document.getElementById("url-list");
      list.innerHTML = '<div class="url-item">https://example.org/</div>';
      list.classList.add("active");
      document.getElementById("capsulon-capsule").classList.add("expanded");
    });
    await host.shell((s) => { s.urlListActive = true; s.preferredView = "lyric"; });
    await host.clearCalls();
    await host.fire("set-expand", false);
    assert.equal(await host.shell((s) => s.urlListActive), false);
    assert.equal(await host.page.evaluate(() => document.getElementById("url-list").children.length), 0);
    assert.ok(!(await host.classesOf("#url-list")).includes("active"));
    assert.deepEqual(await host.argsOf("set_interacting"), [{ active: false }]);
    // "lyric" is not available (no track): back to the time view, which becomes the choice.
    assert.deepEqual(await host.argsOf("set_current_view"), [{ view: "time" }]);
    assert.equal(await host.shell((s) => s.preferredView), "time");
  });
});

describe("notices", () => {
  test("show-notice unfolds with the text and hides after 3 s; the timer restarts on a new notice", async () => {
    host = await openCapsule({ clockAt: at(2025, 0, 5, 9, 0, 0) });
    await host.fire("show-notice", "蓝牙设备已连接: 耳机");
    assert.equal(await host.textOf("#notice-msg"), "蓝牙设备已连接: 耳机");
    assert.ok((await host.classesOf("#notice-area")).includes("active"));
    assert.ok((await host.classesOf(CAPSULE)).includes("expanded"));
    await host.page.clock.runFor(2000);
    await host.fire("show-notice", "网络已断开");
    await host.page.clock.runFor(2999);
    assert.ok((await host.classesOf("#notice-area")).includes("active"), "second notice restarted the timer");
    await host.page.clock.runFor(1);
    assert.ok(!(await host.classesOf("#notice-area")).includes("active"));
  });

  test("while the address list is in use a notice is not shown and its timeout leaves the list", async () => {
    host = await openCapsule();
    await host.page.evaluate(() => {
      const list = document.getElementById("url-list");
      list.innerHTML = '<div class="url-item">https://example.org/</div>';
      list.classList.add("active");
    });
    await host.shell((s) => { s.urlListActive = true; });
    await host.fire("show-notice", "已复制链接");
    assert.equal(await host.textOf("#notice-msg"), "通知消息");
    await host.fire("notice-timeout", null);
    assert.ok((await host.classesOf("#url-list")).includes("active"));
    await host.shell((s) => { s.urlListActive = false; });
    await host.fire("show-notice", "已复制链接");
    await host.fire("notice-timeout", null);
    assert.ok(!(await host.classesOf("#notice-area")).includes("active"));
    assert.ok(!(await host.classesOf("#url-list")).includes("active"));
  });

  test("reset-view goes back to the chosen view when it is available", async () => {
    host = await openCapsule();
    await setState({ hasMedia: true, lyricMode: "lyric", aiEnabled: false });
    await host.shell((s) => { s.preferredView = "lyric"; });
    await host.fire("show-notice", "提示");
    await host.clearCalls();
    await host.fire("reset-view", null);
    assert.equal(await host.shell((s) => s.currentView), "lyric");
    assert.ok(!(await host.classesOf("#notice-area")).includes("active"));
    assert.deepEqual(await host.argsOf("set_current_view"), [{ view: "lyric" }]);
    assert.deepEqual(await host.argsOf("set_interacting"), [], "no interaction to end");
  });

  test("native text is shown literally, never parsed as markup", async () => {
    host = await openCapsule();
    const text = '<img src=x onerror="window.__injected=1"><b>粗</b>';
    await host.fire("show-notice", text);
    assert.equal(await host.textOf("#notice-msg"), text);
    const found = await host.page.evaluate(() => ({
      elements: document.querySelectorAll("#notice-msg *").length,
      injected: window.__injected ?? null,
    }));
    assert.deepEqual(found, { elements: 0, injected: null });
  });
});

describe("context menu", () => {
  test("a right click asks for the native menu unless a panel or the privacy ring shows", async () => {
    host = await openCapsule();
    const table = [
      [[], 1],
      [["music-expanded"], 0],
      [["agent-expanded"], 0],
      [["privacy-active"], 0],
      [["expanded"], 1],
    ];
    for (const [classes, expected] of table) {
      await host.page.evaluate((cls) => {
        const c = document.getElementById("capsulon-capsule");
        c.classList.remove("music-expanded", "agent-expanded", "privacy-active", "expanded");
        c.classList.add(...cls);
      }, classes);
      await host.clearCalls();
      const prevented = await host.page.evaluate(() => {
        const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 });
        return !document.getElementById("time-text").dispatchEvent(event);
      });
      assert.equal(prevented, true, `webview menu suppressed with ${classes}`);
      assert.equal((await host.argsOf("show_context_menu")).length, expected, `with ${classes}`);
    }
    await host.page.evaluate(() => document.getElementById("capsulon-capsule").classList.remove("expanded"));
    await host.clearCalls();
    await host.page.click(CAPSULE, { button: "right" });
    assert.deepEqual(await host.argsOf("show_context_menu"), [{}]);
  });
});

describe("indicator colour", () => {
  const barStyle = () =>
    host.page.evaluate(() => {
      const bar = document.getElementById("collapsed-indicator");
      return { background: bar.style.backgroundImage, shadow: bar.style.boxShadow };
    });

  test("applies the stored colour at start and the changed colour on the event", async () => {
    host = await openCapsule({ replies: { get_settings: { indicator_color: "#ff5500", lyric_mode: "info" } } });
    await host.until(() => document.getElementById("collapsed-indicator").style.boxShadow !== "");
    assert.deepEqual(await barStyle(), {
      background: "linear-gradient(90deg, rgba(255, 85, 0, 0.867), rgb(255, 85, 0), rgba(255, 85, 0, 0.867))",
      shadow: "rgba(255, 85, 0, 0.5) 0px 0px 8px",
    });
    assert.equal(await host.shell((s) => s.currentLyricMode), "info");
    await host.fire("indicator-color-changed", "#112233");
    assert.equal((await barStyle()).shadow, "rgba(17, 34, 51, 0.5) 0px 0px 8px");
    // Not the six-digit form: the bar keeps its colour.
    await host.fire("indicator-color-changed", "red;background:url(x)");
    assert.equal((await barStyle()).shadow, "rgba(17, 34, 51, 0.5) 0px 0px 8px");
  });

  test("an empty colour or a failed read keeps the built-in green bar and lyric mode", async () => {
    for (const reply of [{ indicator_color: "", lyric_mode: "" }, { error: "读取失败" }]) {
      host = await openCapsule({ replies: { get_settings: reply } });
      await host.waitForCall("get_settings");
      await host.waitForCall("sync_window_height");
      assert.deepEqual(await barStyle(), { background: "", shadow: "" });
      assert.equal(await host.shell((s) => s.currentLyricMode), "lyric");
      const computed = await host.page.evaluate(() => getComputedStyle(document.getElementById("collapsed-indicator")).boxShadow);
      assert.equal(computed, "rgba(46, 219, 103, 0.5) 0px 0px 8px 0px");
      assert.deepEqual(host.errors, []);
      await host.close();
      host = undefined;
    }
  });
});
