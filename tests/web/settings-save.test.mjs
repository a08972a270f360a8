// The settings page's save flow in headless Chromium with the fake host: what
// it sends, in which order, and what the status line says.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { pauseClockAt, startPage } from "./harness.mjs";
import { GREEN, RED, STORED_SETTINGS } from "./settings-page.mjs";

const STORED = STORED_SETTINGS;

let host;
afterEach(async () => {
  await host?.close();
  host = null;
});

async function open(replies) {
  host = await startPage("settings.html", { replies: { get_settings: STORED, save_settings: null, ...replies } });
  await host.page.waitForFunction(() => !document.getElementById("save-btn").disabled);
  return host;
}

const status = () =>
  host.page.evaluate(() => {
    const line = document.getElementById("status");
    return { text: line.textContent, color: line.style.color };
  });
const statusIs = (text) =>
  host.page.waitForFunction((t) => document.getElementById("status").textContent === t, text);

describe("save flow", () => {
  test("saves the general settings as the form holds them, without weather keys", async () => {
    await open();
    await host.page.click("#auto-start-toggle + .slider");
    await host.page.fill("#indicator-color", "#3366ff");
    await host.page.click("#shortcut-input");
    await host.page.keyboard.press("Alt+KeyP");
    await host.page.click("#save-btn");
    await statusIs("设置已保存");

    const calls = await host.calls("save_settings");
    assert.equal(calls.length, 1);
    // Controls of sections that are not on the page send back what was loaded.
    assert.deepEqual(calls[0].args, {
      clipboardEnabled: true,
      shortcutKey: "Alt+P",
      lyricMode: "info",
      indicatorColor: "#3366ff",
      agentWindowSize: "large",
      autoStart: true,
    });
    assert.equal((await status()).color, GREEN);
  });

  test("the stored shortcut is sent trimmed", async () => {
    await open({ get_settings: { ...STORED, shortcut_key: "  F9 " } });
    await host.page.click("#save-btn");
    await statusIs("设置已保存");
    assert.equal((await host.calls("save_settings"))[0].args.shortcutKey, "F9");
  });

  test("without a shortcut nothing is saved", async () => {
    // Right after a click on the field, before any key, and with an empty stored key.
    await open();
    await host.page.fill("#indicator-color", "#3366ff");
    await host.page.click("#shortcut-input");
    await host.page.click("#save-btn");
    await statusIs("请先设置快捷键");
    assert.equal((await status()).color, RED);
    assert.equal((await host.calls("save_settings")).length, 0);
    // The edits are still there, and so is the recording.
    assert.equal(await host.page.inputValue("#indicator-color"), "#3366ff");
    await host.page.keyboard.press("Control+KeyE");
    assert.equal(await host.page.inputValue("#shortcut-input"), "Ctrl+E");
    await host.close();

    await open({ get_settings: { ...STORED, shortcut_key: "   " } });
    await host.page.click("#save-btn");
    await statusIs("请先设置快捷键");
    assert.equal((await host.calls("save_settings")).length, 0);
  });

  test("a rejected save shows its error in red for 4,500 ms", async () => {
    await open({ save_settings: { error: "No space left on device" } });
    await pauseClockAt(host.page, new Date("2026-03-11T08:00:10Z"));
    await host.page.click("#save-btn");
    await statusIs("保存失败: No space left on device");
    assert.equal((await status()).color, RED);
    await host.page.clock.runFor(4499);
    assert.equal((await status()).text, "保存失败: No space left on device");
    await host.page.clock.runFor(1);
    assert.equal((await status()).text, "");
  });

  test("a refused hot key or autostart entry is shown as a failed save, not as saved", async () => {
    const refusals = [
      'could not register hot key "Ctrl+Shift+K": the key is taken by another program',
      "写入注册表失败: Permission denied",
      'could not register hot key "Alt+@": the key <Alt>at is not on this keyboard; 写入注册表失败: Is a directory',
    ];
    for (const refusal of refusals) {
      await host?.close();
      await open({ save_settings: { error: refusal } });
      await host.page.click("#save-btn");
      await statusIs(`保存失败: ${refusal}`);
      assert.equal((await status()).color, RED);
    }
  });

  test("a refused shortcut keeps nothing else on the page from being saved", async () => {
    const refusal = '快捷键 "Ctrl+É" 无效: 未知的按键 "É"';
    await open({
      save_settings: { error: refusal },
      ai_get_settings: { api_url: "https://ai.example/v1", api_key: "", model: "m1", is_reasoning_model: false },
      get_link_handlers: [{ id: "h1", name: "盘", pattern: "^https://pan\\.", app_path: "/usr/bin/true", enabled: true }],
      ai_save_settings: null,
      save_link_handlers: null,
    });
    await host.page.click("#save-btn");
    await statusIs(`保存失败: ${refusal}`);
    assert.equal((await status()).color, RED);
    assert.equal((await host.calls("ai_save_settings")).length, 1);
    const handlers = await host.calls("save_link_handlers");
    assert.equal(handlers.length, 1);
    assert.equal(handlers[0].args.handlers[0].id, "h1");
  });

  test("each step waits for the one before, and a rejection holds back none after it", async () => {
    await open();
    // The flow with stand-in steps, as sections add theirs behind the general one.
    const outcomes = await host.page.evaluate(async () => {
      const entry = await import(document.querySelector('script[type="module"]').src);
      const { saveAllSettings, saveSteps } = entry;
      const log = [];
      const step = (name, fail) => async (shortcut) => {
        log.push(`${name} start ${shortcut}`);
        await new Promise((resolve) => setTimeout(resolve, 5));
        if (fail) throw `${name} 失败`;
        log.push(`${name} done`);
      };
      const results = [];
      for (const failAt of [null, 0, 1, 2]) {
        log.length = 0;
        const steps = ["first", "second", "third"].map((name, i) => step(name, i === failAt));
        await saveAllSettings(steps);
        results.push({ failAt, log: [...log], status: document.getElementById("status").textContent });
      }
      return { results, defaultSteps: saveSteps.length };
    });
    // The general settings, the AI settings and the link handlers.
    assert.equal(outcomes.defaultSteps, 3);
    const all = (failAt) =>
      ["first", "second", "third"].flatMap((name, i) =>
        i === failAt ? [`${name} start Ctrl+Shift+K`] : [`${name} start Ctrl+Shift+K`, `${name} done`],
      );
    assert.deepEqual(outcomes.results, [
      { failAt: null, log: all(null), status: "设置已保存" },
      { failAt: 0, log: all(0), status: "保存失败: first 失败" },
      { failAt: 1, log: all(1), status: "保存失败: second 失败" },
      { failAt: 2, log: all(2), status: "保存失败: third 失败" },
    ]);
  });

  test("the button stays usable during a save: a second click saves again", async () => {
    await open({
      save_settings: () => new Promise((resolve) => setTimeout(() => resolve(null), 200)),
    });
    await host.page.click("#save-btn");
    await host.page.click("#save-btn");
    await host.waitForCall("save_settings", 2);
    await statusIs("设置已保存");
  });
});
