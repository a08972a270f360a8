// The capsule page's list of copied addresses in headless Chromium with the fake host: the
// notice's click, the list, and what reaches the native side.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { openCapsule } from "./capsule-page.mjs";

let host;
afterEach(async () => {
  await host?.close();
  host = null;
});

const A = "https://a.example.com/s/Ab1";
const B = "https://b.example.com/watch?v=1";
const LONG = `https://long.example.com/${"x".repeat(80 - "https://long.example.com/".length)}`;
// The page clock stands still: a notice stays up (its 3 s timer waits) until the test clicks it.
const START = new Date(2026, 0, 5, 9, 0, 0).getTime();

async function open() {
  host = await openCapsule({ clockAt: START });
  await host.until(() => window.__fakeHost.listened().includes("clipboard-urls"));
  return host;
}

// The commands sent, without the height requests that follow the capsule's resizing.
const sent = async () => (await host.commandNames()).filter((c) => c !== "sync_window_height");

async function notice(text) {
  await host.fire("show-notice", text);
  await host.until(() => document.getElementById("notice-area").classList.contains("active"));
}

describe("address list", () => {
  test("one copied address: a click on the notice opens it and folds the capsule", async () => {
    await open();
    await host.fire("clipboard-urls", [A]);
    await notice("已复制链接，按 Alt+O 或点击打开");
    await host.clearCalls();
    await host.page.click("#notice-area");
    await host.waitForCall("dismiss_capsulon");
    assert.deepEqual(await sent(), ["open_link_with_handler", "dismiss_capsulon"]);
    assert.deepEqual(await host.argsOf("open_link_with_handler"), [{ url: A }]);
    // The click stays on the notice: no panel toggle, no list.
    assert.equal(await host.shell((s) => s.urlListActive), false);
  });

  test("several addresses: the notice turns into the list; a pick opens the whole address", async () => {
    await open();
    await host.fire("clipboard-urls", [LONG, A, B]);
    await notice("检测到 3 个链接，点击查看");
    await host.clearCalls();
    await host.page.click("#notice-area");
    await host.until(() => document.querySelectorAll("#url-list .url-item").length === 3);

    const items = await host.page.$$eval("#url-list .url-item", (els) =>
      els.map((e) => ({ text: e.textContent, title: e.title })));
    assert.equal(LONG.length, 80);
    assert.deepEqual(items, [
      { text: `${LONG.slice(0, 49)}…`, title: LONG },
      { text: A, title: A },
      { text: B, title: B },
    ]);
    assert.deepEqual(await host.classesOf("#url-list"), ["overlay-popup", "active"]);
    assert.equal((await host.classesOf("#notice-area")).includes("active"), false);
    assert.ok((await host.classesOf("#capsulon-capsule")).includes("expanded"));
    assert.equal(await host.shell((s) => s.urlListActive), true);
    assert.deepEqual(await host.argsOf("set_interacting"), [{ active: true }]);

    // A notice while choosing is not shown, and its timeout leaves the list open.
    await host.fire("show-notice", "蓝牙已连接");
    await host.fire("notice-timeout");
    assert.equal((await host.classesOf("#url-list")).includes("active"), true);
    assert.equal(await host.textOf("#notice-msg"), "检测到 3 个链接，点击查看");

    await host.clearCalls();
    await host.page.click("#url-list .url-item >> nth=0");
    await host.waitForCall("dismiss_capsulon");
    assert.deepEqual(await sent(), ["open_link_with_handler", "set_interacting", "dismiss_capsulon"]);
    assert.deepEqual(await host.argsOf("open_link_with_handler"), [{ url: LONG }]);
    assert.deepEqual(await host.argsOf("set_interacting"), [{ active: false }]);
    // The native side answers with "reset-view", which closes the list.
    await host.fire("reset-view");
    assert.equal((await host.classesOf("#url-list")).includes("active"), false);
    assert.equal(await host.page.$$eval("#url-list .url-item", (els) => els.length), 0);
  });

  test("a handler program that cannot start is written to the console", async () => {
    const failure = "启动应用失败: /opt/gone: No such file or directory";
    host = await openCapsule({ replies: { open_link_with_handler: { error: failure } }, clockAt: START });
    await host.until(() => window.__fakeHost.listened().includes("clipboard-urls"));
    await host.fire("clipboard-urls", [A]);
    await notice("已复制链接，按 Alt+O 或点击打开");
    await host.clearCalls();
    await host.page.click("#notice-area");
    await host.waitForCall("dismiss_capsulon");
    const deadline = Date.now() + 30000;
    while (!host.errors.includes(failure) && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.deepEqual(host.errors, [failure]);
    // The page itself shows nothing of it and goes on as after a success.
    assert.deepEqual(await sent(), ["open_link_with_handler", "dismiss_capsulon"]);
  });

  test("a click on a later notice of another kind opens the copied address", async () => {
    await open();
    await host.fire("clipboard-urls", [B]);
    await notice("蓝牙设备已连接: 耳机");
    await host.clearCalls();
    await host.page.click("#notice-area");
    await host.waitForCall("dismiss_capsulon");
    assert.deepEqual(await host.argsOf("open_link_with_handler"), [{ url: B }]);
  });

  test("without any copied address a click on the notice does nothing", async () => {
    await open();
    await notice("网络已连接");
    await host.clearCalls();
    await host.page.click("#notice-area");
    // A second, later click proves the first one had its chance to send anything.
    await host.page.click("#notice-area");
    assert.deepEqual(await sent(), []);
  });

  test("a copy of thousands of addresses lists only the first 300", async () => {
    await open();
    const many = Array.from({ length: 5000 }, (_, i) => `https://example.com/item/${i}`);
    await host.fire("clipboard-urls", many);
    await notice("检测到 133000 个链接，点击查看");
    await host.page.click("#notice-area");
    await host.until(() => document.getElementById("url-list").classList.contains("active"));
    const titles = await host.page.$$eval("#url-list .url-item", (els) => els.map((e) => e.title));
    assert.deepEqual(titles, many.slice(0, 300));
  });

  test("copied text is shown as text, never as markup", async () => {
    await open();
    const tricky = 'https://x.example.com/<img src=x onerror="window.__pwned=1">';
    await host.fire("clipboard-urls", [tricky, A]);
    await notice("检测到 2 个链接，点击查看");
    await host.page.click("#notice-area");
    await host.until(() => document.querySelectorAll("#url-list .url-item").length === 2);
    assert.equal(await host.page.$$eval("#url-list img", (els) => els.length), 0);
    assert.equal(await host.page.evaluate(() => window.__pwned), undefined);
    assert.equal(await host.textOf("#url-list .url-item"), `${tricky.slice(0, 49)}…`);
  });

  test("the notice's fold closes the list and ends the interaction", async () => {
    await open();
    await host.fire("clipboard-urls", [A, B]);
    await notice("检测到 2 个链接，点击查看");
    await host.page.click("#notice-area");
    await host.until(() => document.getElementById("url-list").classList.contains("active"));
    await host.clearCalls();
    await host.fire("set-expand", false);
    assert.equal((await host.classesOf("#url-list")).includes("active"), false);
    assert.equal(await host.shell((s) => s.urlListActive), false);
    assert.deepEqual(await host.argsOf("set_interacting"), [{ active: false }]);
  });
});
