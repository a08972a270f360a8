// The capsule page's AI panel in headless Chromium with the fake host: availability, opening
// and closing, sending, streaming with reasoning, the status pill, stopping, clearing, errors
// and the panel size.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { CAPSULE } from "./capsule-page.mjs";
import { AI_SETTINGS, openAiCapsule } from "./ai-page.mjs";

const START = new Date(2026, 2, 11, 9, 0, 0).getTime();

let host;
afterEach(async () => {
  await host?.close();
  host = undefined;
});

const panel = () =>
  host.page.evaluate(() => {
    const shown = (id) => document.getElementById(id).style.display !== "none";
    const label = document.getElementById("agent-status-label");
    return {
      label: label.textContent,
      labelClasses: label.className,
      capsuleStates: [...document.getElementById("capsulon-capsule").classList].filter((c) => /^agent-(idle|thinking|generating|error|active)$/.test(c)),
      send: shown("agent-send-btn"),
      stop: shown("agent-stop-btn"),
    };
  });

const messages = () =>
  host.page.$$eval("#agent-messages > .agent-message", (items) =>
    items.map((m) => ({
      kind: m.classList.contains("user") ? "user" : "assistant",
      thinking: m.querySelector(".thinking-content")?.textContent ?? null,
      text: m.querySelector(":scope > .message-content")?.textContent.trim() ?? null,
    })));

async function typeAndSend(text) {
  await host.page.fill("#agent-input", text);
  await host.page.press("#agent-input", "Enter");
}

describe("availability", () => {
  test("the view is offered when the address and the model are set, without a key", async () => {
    host = await openAiCapsule({ replies: { ai_get_settings: { ...AI_SETTINGS, api_key: "" } } });
    await host.until(() => window.capsuleShell.aiEnabled);
    assert.deepEqual(await host.shell((s) => s.getAvailableViews()), ["time", "agent"]);
    assert.equal(await host.textOf("#agent-model-name"), "test-model");
    assert.equal((await panel()).label, "就绪");
    assert.equal(await host.page.$$eval(".view-dot", (d) => d.length), 2);
  });

  test("without an address or a model, or when the call fails, the view stays unavailable", async () => {
    for (const reply of [{ ...AI_SETTINGS, api_url: "" }, { ...AI_SETTINGS, model: "" }, { error: "boom" }]) {
      host = await openAiCapsule({ replies: { ai_get_settings: reply } });
      await host.waitForCall("ai_get_settings");
      await host.nextRender();
      assert.equal(await host.shell((s) => s.aiEnabled), false, JSON.stringify(reply));
      assert.deepEqual(host.errors, []);
      await host.close();
    }
    host = undefined;
  });

  test("ai-settings-changed reads the settings again and follows them", async () => {
    host = await openAiCapsule({ replies: { ai_get_settings: { ...AI_SETTINGS, model: "" } } });
    await host.waitForCall("ai_get_settings");
    await host.setReply("ai_get_settings", { ...AI_SETTINGS, model: "新模型 <b>x</b>" });
    await host.page.evaluate(() => document.getElementById("agent-status-label").textContent = "旧");
    await host.fire("ai-settings-changed", {});
    await host.until(() => window.capsuleShell.aiEnabled);
    assert.equal(await host.textOf("#agent-model-name"), "新模型 <b>x</b>");
    assert.equal((await panel()).label, "就绪");
    assert.equal(await host.page.$$eval(".view-dot", (d) => d.length), 2);

    await host.page.evaluate(() => document.getElementById("capsulon-capsule").classList.add("agent-active", "agent-error"));
    await host.setReply("ai_get_settings", { ...AI_SETTINGS, api_url: "" });
    await host.fire("ai-settings-changed", {});
    await host.until(() => !window.capsuleShell.aiEnabled);
    assert.deepEqual((await panel()).capsuleStates, []);
    assert.deepEqual(await host.page.$$eval(".view-dot", (d) => d.map((dot) => dot.dataset.view)), ["time"]);
    assert.ok(!(await host.classesOf("#view-switcher")).includes("has-views"));
  });
});

describe("opening and closing", () => {
  test("a click opens the panel after 250 ms; only the status bar closes it", async () => {
    host = await openAiCapsule({ clockAt: START });
    await host.until(() => window.capsuleShell.aiEnabled);
    await host.shell((s) => s.setView("agent", false));
    await host.clearCalls();
    await host.page.click(CAPSULE);
    await host.page.clock.runFor(249);
    assert.deepEqual(await host.argsOf("set_agent_expanded"), []);
    await host.page.clock.runFor(1);
    assert.deepEqual(await host.argsOf("set_agent_expanded"), [{ expanded: true }]);
    assert.ok((await host.classesOf(CAPSULE)).includes("agent-expanded"));
    assert.equal(await host.shell((s) => s.heightSyncSuppressed), true);
    await host.page.clock.runFor(400);
    assert.equal(await host.shell((s) => s.heightSyncSuppressed), false);

    // Clicks in the list, the input or on the clear button leave the panel open.
    await host.page.click("#agent-messages");
    await host.page.click("#agent-input");
    await host.page.click("#agent-clear-btn");
    await host.page.click("#agent-confirm-cancel");
    await host.page.clock.runFor(1000);
    assert.deepEqual(await host.argsOf("set_agent_expanded"), [{ expanded: true }]);

    await host.page.click("#agent-model-name");
    await host.page.clock.runFor(250);
    assert.ok((await host.classesOf("#agent-area")).includes("collapsing"));
    assert.ok((await host.classesOf(CAPSULE)).includes("agent-expanded"));
    await host.page.clock.runFor(100);
    assert.ok(!(await host.classesOf(CAPSULE)).includes("agent-expanded"));
    // The window is given up once the capsule has shrunk.
    assert.deepEqual(await host.argsOf("set_agent_expanded"), [{ expanded: true }]);
    await host.until(() => window.__fakeHost.calls("set_agent_expanded").length === 2);
    assert.deepEqual(await host.argsOf("set_agent_expanded"), [{ expanded: true }, { expanded: false }]);
    await host.page.clock.runFor(499);
    assert.equal(await host.shell((s) => s.heightSyncSuppressed), true);
    assert.ok((await host.classesOf("#agent-area")).includes("collapsing"));
    await host.page.clock.runFor(1);
    assert.equal(await host.shell((s) => s.heightSyncSuppressed), false);
    assert.ok(!(await host.classesOf("#agent-area")).includes("collapsing"));
  });

  test("a double click toggles nothing and cycles the view", async () => {
    host = await openAiCapsule({ clockAt: START });
    await host.until(() => window.capsuleShell.aiEnabled);
    await host.shell((s) => s.setView("agent", false));
    await host.clearCalls();
    await host.page.dblclick(CAPSULE);
    await host.page.clock.runFor(1000);
    assert.deepEqual(await host.argsOf("set_agent_expanded"), []);
    assert.equal(await host.shell((s) => s.currentView), "time");
  });

  test("a new panel size applies at once; with the panel open the window closes, then reopens", async () => {
    host = await openAiCapsule({
      replies: {
        get_settings: { agent_window_size: "small" },
        // The close returns only after a while: the reopen must wait for it.
        set_agent_expanded: (args) => new Promise((resolve) => setTimeout(() => resolve(null), args.expanded ? 0 : 150)),
      },
    });
    const size = () => host.page.evaluate(() => {
      const style = document.getElementById("capsulon-capsule").style;
      return [style.getPropertyValue("--agent-w"), style.getPropertyValue("--agent-h")];
    });
    await host.until(() => document.getElementById("capsulon-capsule").style.getPropertyValue("--agent-w") !== "");
    assert.deepEqual(await size(), ["380px", "400px"]);
    for (const [name, expected] of [["large", ["620px", "640px"]], ["bogus", ["520px", "540px"]], ["medium", ["520px", "540px"]]]) {
      await host.fire("agent-window-size-changed", name);
      assert.deepEqual(await size(), expected, name);
    }
    assert.deepEqual(await host.argsOf("set_agent_expanded"), []);

    await host.openPanel();
    await host.clearCalls();
    await host.fire("agent-window-size-changed", "large");
    await host.waitForCall("set_agent_expanded", 2);
    const calls = await host.calls("set_agent_expanded");
    assert.deepEqual(calls.map((c) => c.args), [{ expanded: false }, { expanded: true }]);
    assert.ok(calls[1].at - calls[0].at >= 100, "reopened only after the close returned");
    await host.until(() => document.getElementById("capsulon-capsule").getBoundingClientRect().width === 620);
  });

  test("a notice over the open panel folds with the native side: closing the panel leaves the folded capsule", async () => {
    // The notice's events as the native sequence sends them; the native side takes the
    // capsule for folded once its "set-expand" false is out, and lets clicks through all
    // but the folded capsule. The panel closes after the notice ended, or while it shows.
    const size = () => host.page.evaluate(() => {
      const box = document.getElementById("capsulon-capsule").getBoundingClientRect();
      return `${box.width}x${box.height}`;
    });
    const foldedShape = () => host.until(() => {
      const box = document.getElementById("capsulon-capsule").getBoundingClientRect();
      return box.width === 140 && box.height === 50;
    });
    // The page hides the popup after 3 s, the native side folds after 3.5 s.
    const popupEnds = () => host.page.clock.runFor(3000);
    const noticeEnds = async () => {
      await host.page.clock.runFor(500);
      await host.fire("set-expand", false);
      await host.fire("notice-timeout", null);
    };
    const closePanel = async () => {
      await host.page.click("#agent-model-name");
      await host.page.clock.runFor(350);
      await host.until(() => !document.getElementById("capsulon-capsule").classList.contains("agent-expanded"));
    };
    for (const closedDuringNotice of [false, true]) {
      host = await openAiCapsule({ clockAt: START });
      await host.openPanel();
      await host.fire("set-expand", true);
      await host.fire("show-notice", "已复制 1 个链接");
      await popupEnds();
      if (closedDuringNotice) {
        await closePanel();
        // Still the notice's time: unfolded, as the native side believes it.
        assert.ok((await host.classesOf(CAPSULE)).includes("expanded"));
        await host.until(() => document.getElementById("capsulon-capsule").getBoundingClientRect().width === 330);
        await noticeEnds();
      } else {
        await noticeEnds();
        await closePanel();
      }
      assert.ok(!(await host.classesOf(CAPSULE)).includes("expanded"), `closed during the notice: ${closedDuringNotice}`);
      await foldedShape().catch(async () => assert.fail(`capsule ${await size()}, closed during the notice: ${closedDuringNotice}`));
      await host.close();
    }
    host = undefined;
  });
});

describe("sending", () => {
  test("Enter sends the trimmed text as a user message; blank input and Shift+Enter send nothing", async () => {
    host = await openAiCapsule();
    await host.openPanel();
    await host.page.fill("#agent-input", "   ");
    await host.page.press("#agent-input", "Enter");
    await host.page.fill("#agent-input", "第一行");
    await host.page.press("#agent-input", "Shift+Enter");
    assert.deepEqual(await host.argsOf("ai_send_message"), []);
    await typeAndSend("  <b>你好</b>  ");
    await host.waitForCall("ai_send_message");
    assert.deepEqual(await host.argsOf("ai_send_message"), [{ content: "<b>你好</b>" }]);
    assert.equal(await host.page.inputValue("#agent-input"), "");
    assert.deepEqual(await messages(), [{ kind: "user", thinking: null, text: "<b>你好</b>" }]);
    assert.equal(await host.page.$$eval("#agent-messages b", (b) => b.length), 0);
    assert.deepEqual(await panel(), { label: "就绪", labelClasses: "agent-status-label", capsuleStates: [], send: false, stop: true });

    // Busy: a second message is not sent.
    await typeAndSend("再来");
    await host.nextRender();
    assert.equal((await host.argsOf("ai_send_message")).length, 1);
  });

  test("a rejected send shows 错误: with the reason and frees the input", async () => {
    host = await openAiCapsule({ replies: { ai_send_message: { error: "AI 配置不完整" } } });
    await host.openPanel();
    await typeAndSend("hi");
    await host.until(() => document.querySelectorAll("#agent-messages .agent-message").length === 2);
    assert.deepEqual((await messages())[1], { kind: "assistant", thinking: null, text: "错误: AI 配置不完整" });
    const color = await host.page.$eval("#agent-messages .agent-message.assistant .message-content", (e) => getComputedStyle(e).color);
    assert.equal(color, "rgb(255, 107, 107)");
    assert.deepEqual(await panel(), {
      label: "发送失败", labelClasses: "agent-status-label error", capsuleStates: ["agent-error"], send: true, stop: false,
    });
  });

  test("a send button click sends too", async () => {
    host = await openAiCapsule();
    await host.openPanel();
    await host.page.fill("#agent-input", "按钮");
    await host.page.click("#agent-send-btn");
    await host.waitForCall("ai_send_message");
    assert.deepEqual(await host.argsOf("ai_send_message"), [{ content: "按钮" }]);
    // The click stays on the button: the panel stays open once a click's toggle would have run.
    await host.timersDone(400);
    assert.ok((await host.classesOf(CAPSULE)).includes("agent-expanded"));
  });
});

describe("message list", () => {
  test("the list keeps the last 40 messages, as the conversation history does", async () => {
    host = await openAiCapsule();
    await host.openPanel();
    for (let round = 0; round < 23; round++) {
      await typeAndSend(`问题 ${round}`);
      await host.waitForCall("ai_send_message", round + 1);
      await host.stream([`回答 ${round}`]);
      await host.fire("ai-status", { status: "completed" });
    }
    const texts = (await messages()).map((m) => m.text);
    // 46 messages: the first three questions and their answers have left.
    assert.equal(texts.length, 40);
    assert.deepEqual(texts.slice(0, 2), ["问题 3", "回答 3"]);
    assert.deepEqual(texts.slice(-2), ["问题 22", "回答 22"]);
  });
});

describe("streaming", () => {
  test("reasoning then answer: the section runs its clock until generating, then stays collapsed", async () => {
    host = await openAiCapsule({ clockAt: START });
    await host.openPanel();
    await typeAndSend("问题");
    await host.waitForCall("ai_send_message");
    await host.fire("ai-status", { status: "thinking" });
    assert.deepEqual(await panel(), {
      label: "思考中...", labelClasses: "agent-status-label thinking", capsuleStates: ["agent-thinking"], send: false, stop: true,
    });
    await host.stream(["先想", "<i>一下</i>"], "ai-thinking-token");
    const section = "#agent-messages .thinking-section";
    assert.deepEqual(await host.classesOf(section), ["thinking-section", "active"]);
    assert.equal(await host.textOf(`${section} .thinking-label`), "思考中...");
    await host.page.clock.runFor(1250);
    assert.equal(await host.textOf(`${section} .thinking-time`), "1.2s");
    await host.page.clock.runFor(500);
    await host.fire("ai-status", { status: "generating" });
    assert.deepEqual(await panel(), {
      label: "生成中...", labelClasses: "agent-status-label generating", capsuleStates: ["agent-generating"], send: false, stop: true,
    });
    assert.deepEqual(await host.classesOf(section), ["thinking-section"]);
    assert.equal(await host.textOf(`${section} .thinking-label`), "思考完成");
    assert.equal(await host.textOf(`${section} .thinking-time`), "1.8s");
    await host.page.clock.runFor(1000);
    assert.equal(await host.textOf(`${section} .thinking-time`), "1.8s", "the clock has stopped");

    await host.stream(["答", "", "案"]);
    assert.deepEqual(await messages(), [
      { kind: "user", thinking: null, text: "问题" },
      { kind: "assistant", thinking: "先想<i>一下</i>", text: "答案" },
    ]);
    // Collapsed until clicked; a click toggles it and its arrow.
    const content = () => host.page.$eval(`${section} .thinking-content`, (e) => getComputedStyle(e).display);
    assert.equal(await content(), "none");
    await host.page.click(`${section} .thinking-header`);
    assert.equal(await content(), "block");
    assert.equal(await host.textOf(`${section} .thinking-toggle`), "▲");
    await host.page.click(`${section} .thinking-header`);
    assert.equal(await host.textOf(`${section} .thinking-toggle`), "▼");

    await host.fire("ai-status", { status: "completed" });
    assert.deepEqual(await panel(), { label: "就绪", labelClasses: "agent-status-label", capsuleStates: [], send: true, stop: false });
    // The next answer gets a bubble of its own.
    await host.stream(["新的"]);
    assert.equal((await messages()).length, 3);
  });

  test("reasoning that arrives after the answer began goes above the answer in the same bubble", async () => {
    host = await openAiCapsule();
    await host.openPanel();
    await host.stream(["答案"]);
    await host.stream(["补充思考"], "ai-thinking-token");
    const order = await host.page.$eval("#agent-messages .agent-message.assistant", (b) => [...b.children].map((c) => c.className));
    assert.deepEqual(order, ["thinking-section active", "message-content token-fade"]);
    // An empty piece changes nothing (the reasoning clock keeps running on its own).
    const answerMarkup = () =>
      host.page.$$eval("#agent-messages > .agent-message", (items) => items.map((m) => m.querySelector(".message-content")?.outerHTML));
    const before = await answerMarkup();
    await host.stream([""]);
    assert.deepEqual(await answerMarkup(), before);
  });

  test("completed while reasoning still runs leaves the section active and stops its clock", async () => {
    host = await openAiCapsule({ clockAt: START });
    await host.openPanel();
    await host.fire("ai-status", { status: "thinking" });
    await host.stream(["想"], "ai-thinking-token");
    await host.page.clock.runFor(300);
    await host.fire("ai-status", { status: "completed" });
    const time = await host.textOf(".thinking-time");
    await host.page.clock.runFor(1000);
    assert.equal(await host.textOf(".thinking-time"), time);
    assert.ok((await host.classesOf(".thinking-section")).includes("active"));
    assert.equal(await host.textOf(".thinking-label"), "思考中...");
  });

  test("an error shows its text in the pill and a ⚠ bubble; without text only 错误", async () => {
    host = await openAiCapsule();
    await host.openPanel();
    await typeAndSend("问");
    await host.waitForCall("ai_send_message");
    await host.stream(["半截"]);
    await host.fire("ai-status", { status: "error", error: "API 返回错误 401: <b>no</b>" });
    assert.deepEqual(await panel(), {
      label: "API 返回错误 401: <b>no</b>", labelClasses: "agent-status-label error", capsuleStates: ["agent-error"], send: true, stop: false,
    });
    const last = await host.page.$eval("#agent-messages > .agent-message:last-child .message-content", (e) => ({
      text: e.textContent, size: e.style.fontSize, color: getComputedStyle(e).color, markup: e.children.length,
    }));
    assert.deepEqual(last, { text: "⚠ API 返回错误 401: <b>no</b>", size: "12px", color: "rgb(255, 107, 107)", markup: 0 });

    await host.fire("ai-status", { status: "error" });
    assert.equal((await panel()).label, "错误");
    assert.equal((await messages()).length, 3);
  });
});

describe("message list", () => {
  test("a long list scrolls with the thin 3 px bar beside the messages, not over the user bubbles", async () => {
    host = await openAiCapsule({ showScrollbars: true });
    await host.openPanel();
    for (let i = 1; i <= 12; i++) {
      await typeAndSend(`第 ${i} 条消息`);
      await host.fire("ai-status", { status: "completed" });
    }
    const seen = await host.page.evaluate(() => {
      const list = document.getElementById("agent-messages");
      const inner = list.getBoundingClientRect().left + list.clientLeft + list.clientWidth;
      const bubbles = [...list.querySelectorAll(".agent-message.user")].map((b) => b.getBoundingClientRect().right);
      return { scrolls: list.scrollHeight > list.clientHeight, bar: list.offsetWidth - list.clientWidth, inner, rightmost: Math.max(...bubbles) };
    });
    const where = JSON.stringify(seen);
    assert.equal(seen.scrolls, true, where);
    assert.equal(seen.bar, 3, where);
    assert.ok(seen.rightmost <= seen.inner + 0.5, where);
  });
});

describe("status bar", () => {
  test("a long label is cut with an ellipsis; the name and the clear button stay inside, at every size", async () => {
    const error = `请求失败: ${"Failed to connect to api.example.com port 443 after 15000 ms: Could not connect to server. ".repeat(3)}`;
    for (const [size, width, height] of [["small", 380, 400], ["medium", 520, 540], ["large", 620, 640]]) {
      host = await openAiCapsule({
        replies: { get_settings: { agent_window_size: size }, ai_get_settings: { ...AI_SETTINGS, model: "gpt-4o-mini-2024-07-18" } },
        viewport: { width: width + 40, height: height + 40 },
      });
      await host.openPanel();
      await host.until((w) => document.getElementById("capsulon-capsule").getBoundingClientRect().width === w, width);
      await host.fire("ai-status", { status: "error", error });
      const seen = await host.page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const label = document.getElementById("agent-status-label");
        const clear = box("agent-clear-btn");
        const hit = document.elementFromPoint(clear.x + clear.width / 2, clear.y + clear.height / 2);
        return {
          bar: box("agent-status-bar").toJSON(), name: box("agent-model-name").toJSON(), label: box("agent-status-label").toJSON(), clear: clear.toJSON(),
          labelCut: label.scrollWidth > label.clientWidth, textOverflow: getComputedStyle(label).textOverflow,
          clearReachable: hit?.id === "agent-clear-btn",
        };
      });
      const where = `${size}: ${JSON.stringify(seen)}`;
      assert.ok(seen.clear.left >= seen.bar.left && seen.clear.right <= seen.bar.right + 0.5, where);
      assert.ok(seen.label.right <= seen.clear.left, where);
      assert.ok(seen.name.width >= 40, where);
      assert.ok(seen.name.right <= seen.label.left, where);
      assert.equal(seen.labelCut, true, where);
      assert.equal(seen.textOverflow, "ellipsis", where);
      assert.equal(seen.clearReachable, true, where);
      assert.equal(await host.textOf("#agent-status-label"), error, "the whole text is kept, only its display is cut");
      await host.page.click("#agent-clear-btn");
      assert.ok((await host.classesOf("#agent-confirm-dialog")).includes("visible"), size);
      await host.close();
    }
    host = undefined;
  });

  test("a long model name gives way: the status pill keeps its whole text, at every size", async () => {
    const model = "deepseek-ai/DeepSeek-R1-Distill-Qwen-32B-Instruct-with-an-even-longer-suffix";
    for (const [size, width, height] of [["small", 380, 400], ["medium", 520, 540], ["large", 620, 640]]) {
      host = await openAiCapsule({
        replies: { get_settings: { agent_window_size: size }, ai_get_settings: { ...AI_SETTINGS, model } },
        viewport: { width: width + 40, height: height + 40 },
      });
      await host.openPanel();
      await host.until((w) => document.getElementById("capsulon-capsule").getBoundingClientRect().width === w, width);
      for (const status of [null, "thinking", "generating"]) {
        if (status) await host.fire("ai-status", { status });
        const seen = await host.page.evaluate(() => {
          const cut = (id) => { const e = document.getElementById(id); return e.scrollWidth > e.clientWidth; };
          const box = (id) => document.getElementById(id).getBoundingClientRect();
          return {
            label: document.getElementById("agent-status-label").textContent,
            labelCut: cut("agent-status-label"), nameCut: cut("agent-model-name"),
            nameRight: box("agent-model-name").right, labelLeft: box("agent-status-label").left,
            clearRight: box("agent-clear-btn").right, barRight: box("agent-status-bar").right,
          };
        });
        const where = `${size}: ${JSON.stringify(seen)}`;
        assert.equal(seen.labelCut, false, where);
        assert.equal(seen.nameCut, true, where);
        assert.ok(seen.nameRight <= seen.labelLeft && seen.clearRight <= seen.barRight + 0.5, where);
      }
      await host.close();
    }
    host = undefined;
  });
});

// Opens the panel, asks, lets the answer begin and presses stop.
async function streamThenStop() {
  await host.openPanel();
  await typeAndSend("长回答");
  await host.waitForCall("ai_send_message");
  await host.fire("ai-status", { status: "generating" });
  await host.stream(["第一段"]);
  await host.page.click("#agent-stop-btn");
  await host.waitForCall("ai_stop_generation");
}

describe("stop and clear", () => {
  test("stop calls ai_stop_generation, frees the input and says 已停止", async () => {
    host = await openAiCapsule();
    await streamThenStop();
    await host.until(() => document.getElementById("agent-status-label").textContent === "已停止");
    assert.deepEqual(await panel(), { label: "已停止", labelClasses: "agent-status-label", capsuleStates: [], send: true, stop: false });

    // The stopped answer never reached "completed": the next answer still starts its own bubble.
    await typeAndSend("下一个");
    await host.waitForCall("ai_send_message", 2);
    await host.stream(["第二段"]);
    assert.deepEqual((await messages()).map((m) => m.text), ["长回答", "第一段", "下一个", "第二段"]);
  });

  test("after a stop the label ends on 就绪, whether completed comes before or after the stop's reply", async () => {
    for (const completedFirst of [false, true]) {
      // The stop's reply waits until the test lets it go; letting it go also waits until
      // the page has handled it.
      host = await openAiCapsule({
        replies: {
          ai_stop_generation: () =>
            new Promise((resolve) => {
              window.__answerStop = () => {
                resolve(null);
                return new Promise((handled) => setTimeout(handled, 0));
              };
            }),
        },
      });
      await streamThenStop();
      await host.until(() => typeof window.__answerStop === "function");
      if (completedFirst) {
        await host.fire("ai-status", { status: "completed" });
        await host.page.evaluate(() => window.__answerStop());
      } else {
        await host.page.evaluate(() => window.__answerStop());
        assert.equal((await panel()).label, "已停止");
        await host.fire("ai-status", { status: "completed" });
      }
      assert.deepEqual(
        await panel(),
        { label: "就绪", labelClasses: "agent-status-label", capsuleStates: [], send: true, stop: false },
        `completed first: ${completedFirst}`,
      );
      await host.close();
    }
    host = undefined;
  });

  test("clear asks first; cancel keeps the list, confirm clears it and the rest of that answer stays away", async () => {
    host = await openAiCapsule();
    await host.openPanel();
    await typeAndSend("问");
    await host.waitForCall("ai_send_message");
    await host.stream(["流式中"]);
    const dialog = () => host.page.$eval("#agent-confirm-dialog", (d) => [d.classList.contains("visible"), getComputedStyle(d).display]);

    await host.page.click("#agent-clear-btn");
    assert.deepEqual(await dialog(), [true, "flex"]);
    assert.equal(await host.textOf("#agent-confirm-text"), "确定要清空对话历史吗？");
    await host.page.click("#agent-confirm-cancel");
    assert.deepEqual(await dialog(), [false, "none"]);
    assert.equal((await messages()).length, 2);
    assert.deepEqual(await host.argsOf("ai_clear_history"), []);

    await host.page.click("#agent-clear-btn");
    await host.page.click("#agent-confirm-ok");
    await host.waitForCall("ai_clear_history");
    await host.until(() => document.getElementById("agent-confirm-dialog").style.display === "none");
    assert.deepEqual(await messages(), []);
    await host.stream(["剩下的"]);
    assert.deepEqual(await messages(), []);
    // Neither dialog button toggled the panel, once a click's toggle would have run.
    await host.timersDone(400);
    assert.ok((await host.classesOf(CAPSULE)).includes("agent-expanded"));
  });
});
