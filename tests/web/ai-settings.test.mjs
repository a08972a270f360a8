// The settings page's AI section in headless Chromium with the fake host: loading, the AI
// step of the save flow, the detect button, and when "ai-settings-changed" is emitted.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { startPage } from "./harness.mjs";
import { GREEN, RED, STORED_SETTINGS } from "./settings-page.mjs";

const STORED_AI = Object.freeze({ api_url: "https://api.example.com/v1", api_key: "sk-a...wxyz", model: "deep-r1", is_reasoning_model: false });
const MUTED = "rgb(147, 164, 200)";

let host;
afterEach(async () => {
  await host?.close();
  host = null;
});

async function open(replies = {}) {
  host = await startPage("settings.html", {
    replies: {
      get_settings: STORED_SETTINGS,
      save_settings: null,
      ai_get_settings: STORED_AI,
      ai_save_settings: null,
      ai_detect_model_type: { is_reasoning_model: true },
      get_link_handlers: [],
      save_link_handlers: null,
      ...replies,
    },
  });
  await host.page.waitForFunction(() => !document.getElementById("save-btn").disabled);
  await host.page.click('.nav-item[data-page="ai"]');
  return host;
}

const fields = () =>
  host.page.evaluate(() => {
    const badge = document.getElementById("ai-model-type-result");
    return {
      url: document.getElementById("ai-api-url").value,
      key: document.getElementById("ai-api-key").value,
      model: document.getElementById("ai-model").value,
      badge: [badge.textContent, badge.style.color],
    };
  });
const status = () =>
  host.page.evaluate(() => ({ text: document.getElementById("status").textContent, color: document.getElementById("status").style.color }));
const statusIs = (text) => host.page.waitForFunction((t) => document.getElementById("status").textContent === t, text);
const badgeIs = (text) => host.page.waitForFunction((t) => document.getElementById("ai-model-type-result").textContent === t, text);

// The program's commands and the emitted events, in the order they left the page.
const traffic = async () =>
  (await host.calls())
    .filter((c) => !["get_settings", "ai_get_settings", "get_link_handlers"].includes(c.cmd))
    .map((c) => (c.cmd === "plugin:event|emit" ? `emit ${c.args.event} ${JSON.stringify(c.args.payload)}` : c.cmd));

async function fill(url, key, model) {
  await host.page.fill("#ai-api-url", url);
  await host.page.fill("#ai-api-key", key);
  await host.page.fill("#ai-model", model);
}

// A reply the test releases by hand: window.__release(cmd) resolves the pending call.
const held = (value) =>
  `(() => new Promise((resolve) => { (window.__held ??= {})[CMD] = () => resolve(${JSON.stringify(value)}); }))`;
const heldReply = (cmd, value) => (0, eval)(held(value).replace("CMD", JSON.stringify(cmd)));
const release = (cmd) => host.page.evaluate((c) => window.__held[c](), cmd);

describe("loading", () => {
  test("the texts of the section", async () => {
    await open();
    const texts = await host.page.evaluate(() => ({
      title: document.getElementById("page-title").textContent,
      groups: [...document.querySelectorAll("#page-ai .setting-group-title")].map((e) => e.textContent),
      items: [...document.querySelectorAll("#page-ai .setting-label h3")].map((e) => e.textContent),
      modelPlaceholder: document.getElementById("ai-model").placeholder,
      keyType: document.getElementById("ai-api-key").type,
      urlPlaceholder: document.getElementById("ai-api-url").placeholder,
      keyPlaceholder: document.getElementById("ai-api-key").placeholder,
      button: document.getElementById("ai-detect-btn").textContent,
      sizes: [...document.querySelectorAll("#agent-window-size option")].map((o) => [o.value, o.textContent]),
      size: document.getElementById("agent-window-size").value,
    }));
    // An example base address of a public service.
    assert.match(texts.urlPlaceholder, /^https:\/\/[^/]+\/v1$/);
    assert.match(texts.keyPlaceholder, /^[a-z]+-\.\.\.$/);
    delete texts.urlPlaceholder;
    delete texts.keyPlaceholder;
    assert.deepEqual(texts, {
      title: "AI Agent",
      groups: ["API 配置", "模型检测", "窗口设置"],
      items: ["API 地址", "API Key", "模型名称", "模型类型检测", "AI 窗口大小"],
      modelPlaceholder: "gpt-4o",
      keyType: "password",
      button: "检测模型类型",
      sizes: [["small", "小"], ["medium", "中"], ["large", "大"]],
      size: "large",
    });
  });

  test("fills the fields and sets the badge from the reply", async () => {
    const cases = [
      [STORED_AI, { url: STORED_AI.api_url, key: "sk-a...wxyz", model: "deep-r1", badge: ["普通模型", MUTED] }],
      [{ ...STORED_AI, is_reasoning_model: true }, { url: STORED_AI.api_url, key: "sk-a...wxyz", model: "deep-r1", badge: ["✅ 思考模型", GREEN] }],
      [{ api_url: "https://x.example/v1" }, { url: "https://x.example/v1", key: "", model: "", badge: ["未检测", MUTED] }],
    ];
    for (const [reply, expected] of cases) {
      await open({ ai_get_settings: reply });
      assert.deepEqual(await fields(), expected, JSON.stringify(reply));
      await host.close();
    }
    host = null;
  });

  test("a failed read is only logged; the fields keep what they held", async () => {
    await open({ ai_get_settings: { error: "down" } });
    assert.deepEqual(await fields(), { url: "", key: "", model: "", badge: ["未检测", MUTED] });
    assert.ok(host.errors.some((e) => e.startsWith("加载 AI 设置失败:") && e.includes("down")), host.errors.join("\n"));
    assert.equal((await status()).text, "");
  });
});

describe("save flow", () => {
  test("all three fields empty: the AI settings are left alone and nothing is emitted", async () => {
    await open({ ai_get_settings: {} });
    await host.page.click("#save-btn");
    await statusIs("设置已保存");
    assert.deepEqual(await traffic(), ["save_settings", "save_link_handlers"]);
  });

  test("only the address: saved (trimmed) and announced once, no detection", async () => {
    await open({ ai_get_settings: {} });
    await fill("  https://only.example/v1 ", "   ", "");
    await host.page.click("#save-btn");
    await statusIs("设置已保存");
    assert.deepEqual(await traffic(), ["save_settings", "ai_save_settings", "emit ai-settings-changed {}", "save_link_handlers"]);
    assert.deepEqual((await host.calls("ai_save_settings")).map((c) => c.args),
      [{ apiUrl: "https://only.example/v1", apiKey: "", model: "" }]);
    assert.equal((await fields()).badge[0], "未检测");
  });

  test("all three: the detection runs behind the flow and announces the change a second time", async () => {
    await open({ ai_detect_model_type: heldReply("ai_detect_model_type", { is_reasoning_model: true }) });
    await host.page.click("#save-btn");
    await statusIs("设置已保存");
    // The link handlers were saved while the detection was still out.
    assert.deepEqual(await traffic(), [
      "save_settings", "ai_save_settings", "emit ai-settings-changed {}", "ai_detect_model_type", "save_link_handlers",
    ]);
    assert.deepEqual((await host.calls("ai_save_settings")).map((c) => c.args),
      [{ apiUrl: STORED_AI.api_url, apiKey: "sk-a...wxyz", model: "deep-r1" }]);
    assert.deepEqual((await fields()).badge, ["检测中...", MUTED]);
    await release("ai_detect_model_type");
    await badgeIs("✅ 思考模型");
    await host.waitForCall("plugin:event|emit", 2);
    assert.deepEqual((await traffic()).slice(-1), ["emit ai-settings-changed {}"]);
    assert.deepEqual((await fields()).badge, ["✅ 思考模型", GREEN]);
    assert.deepEqual(await status(), { text: "设置已保存", color: GREEN });
  });

  test("a failed detection shows only on the badge and emits nothing more", async () => {
    await open({ ai_detect_model_type: { error: "HTTP 404" } });
    await host.page.click("#save-btn");
    await badgeIs("检测失败");
    await statusIs("设置已保存");
    assert.deepEqual((await fields()).badge, ["检测失败", RED]);
    assert.equal((await host.calls("plugin:event|emit")).length, 1);
    assert.equal((await status()).color, GREEN);
  });

  test("a failed AI save is shown and the link handlers are saved all the same", async () => {
    await open({ ai_save_settings: { error: "磁盘已满" } });
    await host.page.click("#save-btn");
    await statusIs("保存失败: 磁盘已满");
    assert.deepEqual(await traffic(), ["save_settings", "ai_save_settings", "save_link_handlers"]);
    assert.equal((await status()).color, RED);
  });
});

describe("detect button", () => {
  test("asks for all three fields first", async () => {
    await open();
    await host.page.fill("#ai-model", "  ");
    await host.page.click("#ai-detect-btn");
    await statusIs("请先填写完整的 AI 配置");
    assert.equal((await status()).color, RED);
    assert.deepEqual(await traffic(), []);
  });

  test("saves, detects, reports and announces; the masked key goes back as loaded", async () => {
    for (const [reasoning, badge, text] of [
      [true, ["✅ 思考模型", GREEN], "检测完成：这是一个思考模型"],
      [false, ["普通模型", MUTED], "检测完成：这是一个普通模型"],
    ]) {
      await open({ ai_detect_model_type: heldReply("ai_detect_model_type", { is_reasoning_model: reasoning }) });
      await host.page.click("#ai-detect-btn");
      await host.waitForCall("ai_detect_model_type");
      const during = await host.page.$eval("#ai-detect-btn", (b) => [b.disabled, b.textContent]);
      assert.deepEqual(during, [true, "检测中..."]);
      assert.deepEqual((await fields()).badge, ["检测中...", MUTED]);
      await release("ai_detect_model_type");
      await statusIs(text);
      await host.waitForCall("plugin:event|emit");
      assert.deepEqual(await traffic(), ["ai_save_settings", "ai_detect_model_type", "emit ai-settings-changed {}"]);
      assert.deepEqual((await host.calls("ai_save_settings")).map((c) => c.args),
        [{ apiUrl: STORED_AI.api_url, apiKey: "sk-a...wxyz", model: "deep-r1" }]);
      assert.deepEqual((await fields()).badge, badge);
      assert.deepEqual(await status(), { text, color: GREEN });
      assert.deepEqual(await host.page.$eval("#ai-detect-btn", (b) => [b.disabled, b.textContent]), [false, "检测模型类型"]);
      await host.close();
    }
    host = null;
  });

  test("a failure of either call: 检测失败 with the reason, nothing announced, the button back", async () => {
    for (const replies of [{ ai_save_settings: { error: "写入失败" } }, { ai_detect_model_type: { error: "API 返回错误 401: bad key" } }]) {
      await open(replies);
      const reason = Object.values(replies)[0].error;
      await host.page.click("#ai-detect-btn");
      await statusIs(`检测失败: ${reason}`);
      assert.equal((await status()).color, RED);
      assert.deepEqual((await fields()).badge, ["检测失败", RED]);
      assert.equal((await host.calls("plugin:event|emit")).length, 0);
      assert.deepEqual(await host.page.$eval("#ai-detect-btn", (b) => [b.disabled, b.textContent]), [false, "检测模型类型"]);
      await host.close();
    }
    host = null;
  });
});
