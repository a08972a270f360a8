// The AI panel of the real program against a chat service on loopback: an answer streams
// into the capsule page, a stop before the service replies ends quietly, an error whose
// body never ends is cut and shown, and a hostile answer stays inert in the program's own
// WebKit page, fetching nothing it names.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { startDesktop, waitFor, sleep } from "./desktop.mjs";
import { assertInert, hostileAnswer, inspectAnswer } from "../web/ai-hostile.mjs";

const KEY = "sk-e2e-plain-key";

// A chat-completions service: it answers by the last user message, holds "等一等" without
// replying, answers "错个不停" with an error whose body never ends, and writes down every
// other request (the addresses answers name).
async function startChatService() {
  const chats = [];
  const fetched = [];
  const held = [];
  const endlessError = { closed: false };
  let origin = "";
  const answers = {
    你好: () => ["**你", "好**", "，我是", "测试服务。\n\n```js\nconst x = 1;\n```"],
    恶意: () => hostileAnswer(origin).match(/[\s\S]{1,40}/g),
  };
  const server = createServer((request, response) => {
    if (request.method !== "POST" || request.url !== "/v1/chat/completions") {
      fetched.push(request.url);
      response.end();
      return;
    }
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", async () => {
      const chat = { authorization: request.headers.authorization, body: JSON.parse(body) };
      chats.push(chat);
      const asked = chat.body.messages.at(-1).content;
      if (asked === "错个不停") {
        response.writeHead(500, { "Content-Type": "text/plain; charset=utf-8" });
        response.on("close", () => (endlessError.closed = true));
        const flood = "出错了".repeat(32 * 1024);
        const pour = () => {
          while (!response.destroyed && response.write(flood));
          if (!response.destroyed) response.once("drain", pour);
        };
        pour();
        return;
      }
      if (!answers[asked]) {
        held.push(response);
        return;
      }
      response.writeHead(200, { "Content-Type": "text/event-stream" });
      for (const content of answers[asked]()) {
        response.write(`data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`);
        await sleep(30);
      }
      response.end("data: [DONE]\n\n");
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    chats,
    fetched,
    endlessError,
    close: () =>
      new Promise((resolve) => {
        for (const response of held) response.destroy();
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

let desktop;
let service;

const page = (script) => desktop.probe("main", script);
const LAST_ANSWER = "#agent-messages > .agent-message.assistant:last-child .message-content";
const label = () => page("document.getElementById('agent-status-label').textContent");

async function send(text) {
  await page(`(() => { document.getElementById('agent-input').value = ${JSON.stringify(text)};
    document.getElementById('agent-send-btn').click(); return true; })()`);
}

before(async () => {
  service = await startChatService();
  desktop = await startDesktop();
  await desktop.writeSettings({ ai_api_url: `${service.origin}/v1`, ai_api_key: KEY, ai_model: "e2e-model" });
  await desktop.startProbe();
  await desktop.openAiPanel();
});

after(async () => {
  await desktop?.stop();
  await service?.close();
});

test("a message is answered piece by piece from the configured service", async () => {
  await send("你好");
  await waitFor(async () => (await label()) === "就绪" && (await page("document.getElementById('agent-stop-btn').style.display")) === "none", {
    what: "the answer to end",
  });
  const shown = await page(`(() => { const c = document.querySelector(${JSON.stringify(LAST_ANSWER)});
    return { strong: c.querySelector('strong')?.textContent, text: c.textContent,
             code: c.querySelector('pre code.hljs')?.textContent, copy: c.querySelector('.code-copy-btn')?.textContent }; })()`);
  assert.deepEqual(shown, { strong: "你好", text: shown.text, code: "const x = 1;\n", copy: "复制" });
  assert.ok(shown.text.startsWith("你好，我是测试服务。"), shown.text);
  assert.equal(service.chats.length, 1);
  assert.equal(service.chats[0].authorization, `Bearer ${KEY}`);
  assert.deepEqual(service.chats[0].body, { model: "e2e-model", messages: [{ role: "user", content: "你好" }], stream: true });
});

test("stopping before the service replies ends the answer quietly", async () => {
  const asked = service.chats.length;
  await send("等一等");
  await waitFor(() => service.chats.length === asked + 1, { what: "the request to arrive" });
  await page("document.getElementById('agent-stop-btn').click(), true");
  await waitFor(async () => (await label()) === "就绪", { what: "the label 就绪 after the stop" });
  await sleep(1000); // an error, if one were coming, would have arrived by now
  assert.equal(await label(), "就绪");
  assert.equal(await page("document.getElementById('agent-status-label').className"), "agent-status-label");
  const texts = await page("[...document.querySelectorAll('#agent-messages .message-content')].map((c) => c.textContent)");
  assert.ok(!texts.some((text) => text.includes("⚠")), JSON.stringify(texts));
  assert.doesNotMatch(desktop.programOutput, /\[AI\] Request failed/);
});

test("a hostile answer runs nothing and fetches nothing in the program's page", async () => {
  await send("恶意");
  await waitFor(async () => (await label()) === "就绪" && (await page("document.getElementById('agent-stop-btn').style.display")) === "none", {
    what: "the hostile answer to end",
  });
  await sleep(1000); // time for a handler to run or a load to start, if one got in
  const seen = await page(`(${inspectAnswer})(document.querySelector(${JSON.stringify(LAST_ANSWER)}))`);
  assertInert(seen, service.origin);
  assert.deepEqual(service.fetched, []);
});

test("an error whose body never ends is cut, shown, and the answer is over", async () => {
  await send("错个不停");
  await waitFor(async () => (await page("document.getElementById('agent-send-btn').style.display")) !== "none" &&
    (await label()).startsWith("API 返回错误 500 Internal Server Error: 出错了"), { what: "the error to be shown" });
  const shown = await page(`document.querySelector(${JSON.stringify(LAST_ANSWER)}).textContent`);
  assert.ok(shown.startsWith("⚠ API 返回错误 500 Internal Server Error: 出错了出错了"), shown.slice(0, 100));
  assert.ok(shown.endsWith("\n\n（错误内容超过 64 KiB，后面的部分已略去）"), shown.slice(-100));
  assert.ok(!shown.includes("\uFFFD"), "no character is cut in two");
  assert.equal(await page("document.getElementById('agent-stop-btn').style.display"), "none");
  await waitFor(() => service.endlessError.closed, { what: "the program to hang up" });
});
