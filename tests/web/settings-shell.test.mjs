// The settings page shell in headless Chromium with the fake host: navigation,
// loading the stored values, the status line and the shared page operations.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { pauseClockAt, startPage } from "./harness.mjs";
import { GREEN, RED, STORED_SETTINGS } from "./settings-page.mjs";

const STORED = { ...STORED_SETTINGS, auto_start: true };

let host;
afterEach(async () => {
  await host?.close();
  host = null;
});

async function open(replies) {
  host = await startPage("settings.html", { viewport: { width: 1000, height: 600 }, replies });
  return host;
}

const form = () =>
  host.page.evaluate(() => ({
    shortcut: document.getElementById("shortcut-input").value,
    autoStart: document.getElementById("auto-start-toggle").checked,
    color: document.getElementById("indicator-color").value,
    saveDisabled: document.getElementById("save-btn").disabled,
    status: document.getElementById("status").textContent,
    statusColor: document.getElementById("status").style.color,
  }));

const saveEnabled = () => host.page.waitForFunction(() => !document.getElementById("save-btn").disabled);

describe("settings page shell", () => {
  test("the document carries its title, language and own style sheet only", async () => {
    await open({ get_settings: STORED });
    const doc = await host.page.evaluate(() => ({
      title: document.title,
      lang: document.documentElement.lang,
      stylesheets: document.querySelectorAll('link[rel="stylesheet"]').length,
      inlineStyles: document.querySelectorAll("style").length,
      pages: [...document.querySelectorAll(".content-body > .page")].map((p) => p.id),
    }));
    assert.deepEqual(doc, {
      title: "Capsulon - 设置",
      lang: "zh-CN",
      stylesheets: 0,
      inlineStyles: 1,
      pages: ["page-general", "page-music", "page-weather", "page-clipboard-links", "page-plugins", "page-ai"],
    });
  });

  test("navigation shows one section with its title, and keeps edits across sections", async () => {
    await open({ get_settings: STORED });
    await saveEnabled();
    const expected = [
      ["music", "音乐", "配置音乐歌词显示策略。"],
      ["weather", "天气", "配置天气显示位置。"],
      ["ai", "AI Agent", "配置 OpenAI 兼容的 API 和模型参数。"],
      ["clipboard-links", "剪贴板与链接", "配置剪贴板监听和链接处理器。"],
      ["plugins", "插件管理", "管理 InfLink 和 PluginMarket 相关设置。"],
      ["general", "常规设置", "配置快捷键和外观选项。"],
    ];
    await host.page.click("#auto-start-toggle + .slider"); // an unsaved edit: auto start off
    for (const [key, title, desc] of expected) {
      await host.page.click(`.nav-item[data-page="${key}"]`);
      const shown = await host.page.evaluate(() => ({
        items: [...document.querySelectorAll(".nav-item.active")].map((i) => i.dataset.page),
        pages: [...document.querySelectorAll(".page.active")].map((p) => p.id),
        title: document.getElementById("page-title").textContent,
        desc: document.getElementById("page-desc").textContent,
      }));
      assert.deepEqual(shown, { items: [key], pages: [`page-${key}`], title, desc });
    }
    assert.equal(await host.page.isVisible("#shortcut-input"), true);
    assert.equal((await form()).autoStart, false);
  });

  test("a full reply fills the general section and allows saving", async () => {
    await open({ get_settings: STORED });
    await saveEnabled();
    const shown = await form();
    assert.equal(shown.shortcut, "Ctrl+Shift+K");
    assert.equal(shown.autoStart, true);
    assert.equal(shown.color, "#ff8800");
    assert.equal(shown.status, "");
  });

  test("an empty reply gives the settings defaults", async () => {
    for (const reply of [{}, { shortcut_key: "Alt+O", indicator_color: "", lyric_mode: "" }]) {
      await open({ get_settings: reply });
      await saveEnabled();
      const shown = await form();
      assert.equal(shown.shortcut, "Alt+O");
      assert.equal(shown.autoStart, false);
      assert.equal(shown.color, "#2edb67");
      await host.close();
      host = null;
    }
  });

  test("a rejected load keeps the built-in values and never lets them be saved", async () => {
    await open({ get_settings: { error: "状态未就绪" }, save_settings: null });
    await host.waitForCall("get_settings");
    await host.page.waitForFunction(() => document.getElementById("status").textContent !== "");
    const shown = await form();
    assert.deepEqual(shown, {
      shortcut: "Alt+O",
      autoStart: false,
      color: "#2edb67",
      saveDisabled: true,
      status: "加载设置失败: 状态未就绪",
      statusColor: RED,
    });
    // The built-in values are the settings' defaults: clipboard watching is off.
    assert.equal(await host.page.isChecked("#clipboard-toggle"), false);
    await host.page.click("#save-btn", { force: true });
    assert.equal((await host.calls("save_settings")).length, 0);
  });

  test("saving stays disabled until the settings have arrived", async () => {
    await open({
      get_settings: () =>
        new Promise((resolve) => {
          window.__releaseSettings = resolve;
        }),
      save_settings: null,
    });
    await host.waitForCall("get_settings");
    assert.equal((await form()).saveDisabled, true);
    await host.page.click("#save-btn", { force: true });
    assert.equal((await host.calls("save_settings")).length, 0);

    await host.page.evaluate((stored) => window.__releaseSettings(stored), STORED);
    await saveEnabled();
    await host.page.click("#save-btn");
    await host.waitForCall("save_settings");
  });

  test("the status line is green for 2,600 ms and red for 4,500 ms, a new message replacing the old", async () => {
    await open({ get_settings: STORED });
    await saveEnabled();
    // Virtual time that only moves when the test moves it.
    await pauseClockAt(host.page, new Date("2026-03-11T08:00:10Z"));
    const show = (args) =>
      host.page.evaluate(async (a) => {
        const entry = await import(document.querySelector('script[type="module"]').src);
        entry.showStatus(...a);
      }, args);

    await show(["已完成"]);
    assert.deepEqual(await form().then((f) => [f.status, f.statusColor]), ["已完成", GREEN]);
    await host.page.clock.runFor(2599);
    assert.equal((await form()).status, "已完成");
    await host.page.clock.runFor(1);
    assert.equal((await form()).status, "");

    await show(["出错了", true, 4500]);
    await host.page.clock.runFor(3000);
    await show(["又出错了", true, 4500]); // cancels the pending clear of the first
    await host.page.clock.runFor(2000);
    assert.deepEqual(await form().then((f) => [f.status, f.statusColor]), ["又出错了", RED]);
    await host.page.clock.runFor(2500);
    const cleared = await form();
    assert.equal(cleared.status, "");
    assert.equal(cleared.statusColor, RED); // the colour stays until the next message
  });

  test("openExternalUrl sends the address without waiting, and a refusal stays quiet", async () => {
    await open({ get_settings: STORED, open_url: { error: "不允许的协议: ftp" } });
    await saveEnabled();
    const returned = await host.page.evaluate(async () => {
      const entry = await import(document.querySelector('script[type="module"]').src);
      return entry.openExternalUrl("https://example.com/plugins") ?? null;
    });
    assert.equal(returned, null);
    const calls = await host.waitForCall("open_url");
    assert.deepEqual(calls[0].args, { url: "https://example.com/plugins" });
    await host.nextRender();
    assert.deepEqual(host.errors, []);
  });
});
