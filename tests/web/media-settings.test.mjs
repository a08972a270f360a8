// The settings page's music and plug-in sections in headless Chromium with the fake host: the
// lyric mode select in the load and save flow, the InfLink address button and the plug-in
// market repair with its status texts.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { startPage } from "./harness.mjs";
import { GREEN, RED, STORED_SETTINGS } from "./settings-page.mjs";

const START = new Date(2025, 0, 6, 8, 0, 0).getTime();

let host;
afterEach(async () => {
  await host?.close();
  host = null;
});

// install_betterncm_support answers only when the test says so.
function heldRepair() {
  return new Promise((resolve, reject) => {
    (window.__repairCalls ??= []).push({ resolve, reject });
  });
}

async function open(replies = {}) {
  host = await startPage("settings.html", {
    replies: { get_settings: STORED_SETTINGS, save_settings: null, install_betterncm_support: heldRepair, ...replies },
    clockAt: START,
  });
  await host.page.waitForFunction(() => !document.getElementById("save-btn").disabled);
  return host;
}

const showSection = (key) => host.page.click(`.nav-item[data-page="${key}"]`);
const status = () =>
  host.page.evaluate(() => {
    const line = document.getElementById("status");
    return { text: line.textContent, color: line.style.color };
  });
const button = () =>
  host.page.evaluate(() => {
    const b = document.getElementById("install-betterncm-btn");
    return { label: b.textContent, disabled: b.disabled };
  });
const repairArgs = async () => (await host.calls("install_betterncm_support")).map((c) => c.args);
const answer = (reply) => host.page.evaluate((r) => window.__repairCalls.shift().resolve(r), reply);
const fail = (text) => host.page.evaluate((t) => window.__repairCalls.shift().reject(t), text);
const settled = () => host.page.waitForFunction(() => !document.getElementById("install-betterncm-btn").disabled);

describe("music section", () => {
  test("offers the three lyric modes and shows the stored one", async () => {
    await open();
    await showSection("music");
    assert.equal(await host.page.textContent("#page-title"), "音乐");
    assert.equal(await host.page.textContent("#page-desc"), "配置音乐歌词显示策略。");
    const options = await host.page.$$eval("#lyric-mode option", (list) => list.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options, [["lyric", "显示歌词"], ["info", "仅歌曲信息"], ["off", "关闭"]]);
    assert.equal(await host.page.inputValue("#lyric-mode"), "info");
    assert.ok(await host.page.isVisible("#lyric-mode"));
  });

  test("an empty stored mode shows lyric, and the chosen mode goes out with the save", async () => {
    await open({ get_settings: { ...STORED_SETTINGS, lyric_mode: "" } });
    assert.equal(await host.page.inputValue("#lyric-mode"), "lyric");
    await showSection("music");
    await host.page.selectOption("#lyric-mode", "off");
    // Saving from another section still sends it.
    await showSection("general");
    await host.page.click("#save-btn");
    await host.page.waitForFunction(() => document.getElementById("status").textContent === "设置已保存");
    const [call] = await host.calls("save_settings");
    assert.equal(call.args.lyricMode, "off");
  });
});

describe("plug-in section", () => {
  test("shows the InfLink address and opens it without a message", async () => {
    await open({ open_url: null });
    await showSection("plugins");
    assert.equal(await host.page.textContent("#page-title"), "插件管理");
    assert.equal(await host.page.textContent("#inflink-url"), "https://github.com/apoint123/inflink-rs");
    assert.equal(await host.page.getAttribute("#inflink-url", "class"), "mono");
    await host.page.click("#open-inflink-btn");
    await host.waitForCall("open_url");
    assert.deepEqual((await host.calls("open_url")).map((c) => c.args), [{ url: "https://github.com/apoint123/inflink-rs" }]);
    assert.equal((await status()).text, "");
    assert.deepEqual(await repairArgs(), []);
  });

  test("a repair shows its progress on the button and its result for seven seconds", async () => {
    await open();
    await showSection("plugins");
    assert.equal(await host.page.inputValue("#betterncm-path"), "~/.wine/drive_c/betterncm");
    await host.page.fill("#betterncm-path", "  /opt/ncm  ");
    await host.page.click("#install-betterncm-btn");
    assert.deepEqual(await button(), { label: "修复中...", disabled: true });
    assert.deepEqual(await repairArgs(), [{ installRoot: "/opt/ncm" }]);

    await answer({ archive_patched: false, root: "/opt/ncm", runtime_patched: true });
    await settled();
    assert.deepEqual(await button(), { label: "执行源修复", disabled: false });
    assert.deepEqual(await status(), {
      text: "修复完成（/opt/ncm）：运行时 main.js 已替换，Plugin 包 main.js 无需替换",
      color: GREEN,
    });
    await host.page.clock.runFor(6999);
    assert.notEqual((await status()).text, "");
    await host.page.clock.runFor(1);
    assert.equal((await status()).text, "");
  });

  test("the result texts cover both parts", async () => {
    await open();
    await showSection("plugins");
    const cases = [
      [{ archive_patched: true, root: "/a", runtime_patched: false }, "修复完成（/a）：运行时 main.js 无需替换，Plugin 包 main.js 已替换"],
      [{ archive_patched: true, root: "/b", runtime_patched: true }, "修复完成（/b）：运行时 main.js 已替换，Plugin 包 main.js 已替换"],
      [{ archive_patched: false, root: "/c", runtime_patched: false }, "修复完成（/c）：运行时 main.js 无需替换，Plugin 包 main.js 无需替换"],
    ];
    for (const [reply, expected] of cases) {
      await host.page.click("#install-betterncm-btn");
      await answer(reply);
      await settled();
      assert.equal((await status()).text, expected);
    }
  });

  test("an empty field sends null, and a rejection is shown as an error for seven seconds", async () => {
    await open();
    await showSection("plugins");
    await host.page.fill("#betterncm-path", " \u3000 ");
    await host.page.click("#install-betterncm-btn");
    assert.deepEqual(await repairArgs(), [{ installRoot: null }]);
    await fail("BetterNCM 目录不存在: /home/u/.wine/drive_c/betterncm");
    await settled();
    assert.deepEqual(await status(), { text: "修复失败: BetterNCM 目录不存在: /home/u/.wine/drive_c/betterncm", color: RED });
    assert.deepEqual(await button(), { label: "执行源修复", disabled: false });
    await host.page.clock.runFor(4500);
    assert.notEqual((await status()).text, "");
    await host.page.clock.runFor(2500);
    assert.equal((await status()).text, "");
  });

  test("a button without a label gets the stand-in label back", async () => {
    await open();
    await showSection("plugins");
    await host.page.evaluate(() => { document.getElementById("install-betterncm-btn").textContent = ""; });
    await host.page.click("#install-betterncm-btn");
    await answer({ archive_patched: false, root: "/x", runtime_patched: false });
    await settled();
    assert.deepEqual(await button(), { label: "执行 main.js 源修复", disabled: false });
    assert.deepEqual(host.errors, []);
  });
});
