// The settings page's clipboard and link-handler section in headless Chromium with the fake
// host: the list, the detail page, the test button and what the save sends.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { startPage } from "./harness.mjs";
import { GREEN, RED, STORED_SETTINGS } from "./settings-page.mjs";

const HANDLERS = [
  { id: "quark-default", name: "夸克网盘", pattern: "https://pan\\.quark\\.cn/s/[a-zA-Z0-9]+", app_path: "", enabled: false },
  { id: "handler-1", name: "", pattern: "video", app_path: "/usr/bin/mpv", enabled: true },
];

let host;
afterEach(async () => {
  await host?.close();
  host = null;
});

async function open(replies = {}) {
  host = await startPage("settings.html", {
    replies: { get_settings: STORED_SETTINGS, save_settings: null, get_link_handlers: HANDLERS, save_link_handlers: null, ...replies },
  });
  await host.page.waitForFunction(() => !document.getElementById("save-btn").disabled);
  await host.page.click('.nav-item[data-page="clipboard-links"]');
  return host;
}

const rows = () =>
  host.page.$$eval("#link-handlers-list .handler-list-item", (items) =>
    items.map((item) => ({
      name: item.querySelector(".handler-list-name").textContent,
      nameClasses: [...item.querySelector(".handler-list-name").classList],
      status: item.querySelector(".handler-list-status").textContent,
      statusActive: item.querySelector(".handler-list-status").classList.contains("active"),
      checked: item.querySelector("input[type=checkbox]").checked,
    })));
const statusIs = (text) => host.page.waitForFunction((t) => document.getElementById("status").textContent === t, text);
const status = () =>
  host.page.evaluate(() => ({ text: document.getElementById("status").textContent, color: document.getElementById("status").style.color }));
const detailOpen = () => host.page.evaluate(() => document.getElementById("handler-detail-page").classList.contains("active"));
const save = async () => {
  await host.page.click("#save-btn");
  await statusIs("设置已保存");
  return (await host.calls("save_link_handlers")).map((c) => c.args.handlers);
};

describe("link-handler section", () => {
  test("lists the stored handlers and shows the clipboard switch as stored", async () => {
    await open({ get_settings: { ...STORED_SETTINGS, clipboard_enabled: false } });
    await host.page.waitForSelector("#link-handlers-list .handler-list-item");
    assert.deepEqual(await rows(), [
      { name: "夸克网盘", nameClasses: ["handler-list-name"], status: "已禁用", statusActive: false, checked: false },
      { name: "未命名处理器", nameClasses: ["handler-list-name", "empty"], status: "已启用", statusActive: true, checked: true },
    ]);
    assert.equal(await host.page.isChecked("#clipboard-toggle"), false);
    assert.equal(await host.page.isVisible("#clipboard-toggle + .slider"), true);
  });

  test("an empty list says so", async () => {
    await open({ get_link_handlers: [] });
    await host.page.waitForSelector("#link-handlers-list p");
    assert.equal(await host.page.textContent("#link-handlers-list"), "暂无处理器，点击下方按钮添加。");
  });

  test("edits in the detail page reach the list and the save, trimmed, in order after the settings", async () => {
    await open();
    await host.page.waitForSelector("#link-handlers-list .handler-list-item");
    await host.page.click("#link-handlers-list .handler-list-item >> nth=0 >> text=配置");
    assert.equal(await detailOpen(), true);
    assert.equal(await host.page.textContent("#handler-detail-title"), "夸克网盘");
    assert.equal(await host.page.inputValue("#detail-pattern"), HANDLERS[0].pattern);
    await host.page.fill("#detail-name", "  网盘  ");
    await host.page.fill("#detail-app-path", " /opt/quark/quark.desktop ");
    await host.page.click("#handler-detail-save");
    await statusIs("处理器已更新");
    assert.equal(await detailOpen(), false);
    assert.equal((await rows())[0].name, "网盘");

    // The switch changes the entry but not its label until the next redraw.
    await host.page.click("#link-handlers-list .handler-list-item >> nth=1 >> .slider");
    assert.equal((await rows())[1].status, "已启用");

    const saved = await save();
    assert.deepEqual(saved, [[
      { ...HANDLERS[0], name: "网盘", app_path: "/opt/quark/quark.desktop" },
      { ...HANDLERS[1], enabled: false },
    ]]);
    const order = (await host.calls()).map((c) => c.cmd).filter((c) => c.startsWith("save_"));
    assert.deepEqual(order, ["save_settings", "save_link_handlers"]);
  });

  test("an added handler left with back stays as an unnamed enabled entry", async () => {
    await open({ get_link_handlers: [] });
    await host.page.waitForSelector("#link-handlers-list p");
    const before = Date.now();
    await host.page.click("#add-handler-btn");
    assert.equal(await detailOpen(), true);
    assert.equal(await host.page.textContent("#handler-detail-title"), "配置处理器");
    // Not redrawn yet.
    assert.equal(await host.page.textContent("#link-handlers-list"), "暂无处理器，点击下方按钮添加。");
    await host.page.fill("#detail-name", "dropped");
    await host.page.click("#handler-detail-back");
    assert.equal(await detailOpen(), false);

    const [handlers] = await save();
    assert.equal(handlers.length, 1);
    const [entry] = handlers;
    assert.deepEqual({ ...entry, id: undefined }, { id: undefined, name: "", pattern: "", app_path: "", enabled: true });
    const stamp = Number(entry.id.replace(/^handler-/, ""));
    assert.ok(stamp >= before - 60000 && stamp <= Date.now() + 60000, entry.id);
  });

  test("delete removes the entry without asking", async () => {
    await open();
    await host.page.waitForSelector("#link-handlers-list .handler-list-item");
    await host.page.click("#link-handlers-list .handler-list-item >> nth=1 >> text=配置");
    await host.page.click("#handler-detail-delete");
    await statusIs("处理器已删除");
    assert.deepEqual((await rows()).map((r) => r.name), ["夸克网盘"]);
    assert.deepEqual(await save(), [[HANDLERS[0]]]);
  });

  test("the test button starts the typed path and reports the outcome", async () => {
    await open({
      // Answers when the test says so, so the waiting state can be seen.
      test_link_handler: (args) =>
        new Promise((resolve, reject) => {
          window.__answerTest = () => (args.appPath === "/usr/bin/mpv" ? resolve(null) : reject("应用路径必须是绝对路径"));
        }),
    });
    await host.page.waitForSelector("#link-handlers-list .handler-list-item");
    await host.page.click("#link-handlers-list .handler-list-item >> nth=1 >> text=配置");

    await host.page.fill("#detail-app-path", "   ");
    await host.page.click("#test-app-btn");
    await statusIs("请先填写应用路径");
    assert.equal((await status()).color, RED);
    assert.equal((await host.calls("test_link_handler")).length, 0);

    await host.page.fill("#detail-app-path", "  /usr/bin/mpv ");
    await host.page.click("#test-app-btn");
    await host.page.waitForFunction(() => document.getElementById("test-app-btn").textContent === "测试中...");
    assert.equal(await host.page.isDisabled("#test-app-btn"), true);
    await host.page.evaluate(() => window.__answerTest());
    await statusIs("应用启动成功");
    assert.equal((await status()).color, GREEN);
    assert.equal(await host.page.textContent("#test-app-btn"), "测试打开");
    assert.equal(await host.page.isDisabled("#test-app-btn"), false);

    await host.page.fill("#detail-app-path", "mpv");
    await host.page.click("#test-app-btn");
    await host.waitForCall("test_link_handler", 2);
    await host.page.evaluate(() => window.__answerTest());
    await statusIs("启动失败: 应用路径必须是绝对路径");
    assert.equal((await status()).color, RED);
    assert.deepEqual((await host.calls("test_link_handler")).map((c) => c.args), [{ appPath: "/usr/bin/mpv" }, { appPath: "mpv" }]);
  });

  test("the hints name the Linux program kinds", async () => {
    await open();
    const texts = await host.page.evaluate(() => ({
      hint: document.querySelector("#detail-app-path").closest(".handler-detail-field").querySelector(".hint").textContent,
      pattern: document.getElementById("detail-pattern").placeholder,
    }));
    assert.equal(texts.hint, "支持可执行文件或 .desktop 快捷方式");
    assert.equal(texts.pattern, "如：https://pan\\.quark\\.cn/s/[a-zA-Z0-9]+");
  });

  test("names from the stored list are text, never markup", async () => {
    await open({ get_link_handlers: [{ ...HANDLERS[1], name: "<b id=injected>x</b>" }] });
    await host.page.waitForSelector("#link-handlers-list .handler-list-item");
    assert.equal((await rows())[0].name, "<b id=injected>x</b>");
    assert.equal(await host.page.$("#injected"), null);
  });

  test("a list that failed to load is never saved over the stored one", async () => {
    await open({ get_link_handlers: { error: "state not ready" } });
    await host.page.click("#save-btn");
    await statusIs("保存失败: 链接处理器未能加载，未保存处理器列表");
    assert.equal((await host.calls("save_settings")).length, 1);
    assert.equal((await host.calls("save_link_handlers")).length, 0);
    assert.ok(host.errors.some((e) => e.includes("加载链接处理器失败:")), host.errors.join("\n"));
  });
});
