// The capsule's native menu: one at a time, and every call answered while it is open.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startDesktop, waitFor } from "./desktop.mjs";

test("calls that come while the menu is open are answered at once and open no second menu", async (t) => {
  const desktop = await startDesktop({ compositor: false });
  t.after(() => desktop.stop());
  desktop.env.CAPSULON_PROBE_STATUS_BASE = "http://127.0.0.1:9";
  await desktop.startProbe();
  const [capsule] = await desktop.windowsNamed("Capsulon");
  const visibleWindows = async () =>
    (await desktop.x("xdotool", "search", "--onlyvisible", "--pid", String(desktop.program.pid)).catch(() => ""))
      .split("\n")
      .filter(Boolean);
  const before = await visibleWindows();
  assert.ok(before.includes(capsule), "the capsule is among the program's windows");
  const menuWindows = async () => (await visibleWindows()).filter((id) => !before.includes(id)).length;
  const closeMenu = async () => {
    await desktop.x("xdotool", "key", "Escape");
    await waitFor(async () => (await menuWindows()) === 0, { what: "the menu to close" });
  };

  // One call on its own: how many windows one menu shows.
  assert.deepEqual(await desktop.pageCall("main", "show_context_menu", {}), { ok: null });
  const oneMenu = await waitFor(menuWindows, { what: "the menu" });
  await closeMenu();

  // Nine calls at once, as quick right-clicks (or a hostile page) would send them.
  await desktop.probe(
    "main",
    `(() => { window.__menuReplies = null;
       const channel = window.webkit.messageHandlers.capsulon;
       const calls = [];
       for (let i = 0; i < 9; i++) calls.push(channel.postMessage(JSON.stringify({ cmd: "show_context_menu", args: {} })));
       Promise.all(calls).then((replies) => { window.__menuReplies = replies; });
       return true; })()`,
  );
  const replies = await waitFor(() => desktop.probe("main", "window.__menuReplies"), {
    timeout: 60000,
    what: "the answers to nine menu calls",
  });
  assert.deepEqual(replies, Array(9).fill('{"ok":null}'));
  assert.equal(await waitFor(menuWindows, { what: "the menu" }), oneMenu, "one menu on screen");
  await closeMenu();
});

// The page asks for the menu when the right button goes down; on a busy machine the button's
// release can reach the program after the menu has opened. The menu takes it as part of the
// click that opened it and stays open.
test("every right-click on the capsule opens its menu", async (t) => {
  const desktop = await startDesktop({ compositor: false });
  t.after(() => desktop.stop());
  desktop.env.CAPSULON_PROBE_STATUS_BASE = "http://127.0.0.1:9";
  await desktop.x("xdotool", "mousemove", "960", "600");
  await desktop.startProbe();
  const id = await waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule" });
  await waitFor(async () => (await desktop.geometry(id)).x === 790, { what: "the capsule placed" });
  const menus = async () =>
    (await desktop.x("xdotool", "search", "--onlyvisible", "--class", "com.orvento.capsulon").catch(() => ""))
      .split("\n")
      .filter(Boolean).length;
  const alone = await menus();
  for (let click = 0; click < 12; click++) {
    await desktop.openContextMenu(id, 930, 30);
    await desktop.x("xdotool", "key", "Escape", "mousemove", "960", "600");
    await waitFor(async () => (await menus()) === alone, { what: `the menu of click ${click + 1} to close` });
  }
});
