// The page channel of the real program: pages come from the binary itself, an
// unknown command is refused by name, and a native event reaches a page's
// handler as {event, id, payload}.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFile } from "node:fs/promises";
import path from "node:path";
import { probeBinaryPath, startDesktop, waitFor } from "./desktop.mjs";

test("pages are served from the program itself and talk to it through the bridge", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  // A copy far from the build tree: nothing can come from the built page folder on disk.
  const lonelyCopy = path.join(desktop.home, "capsulon_probe");
  await copyFile(probeBinaryPath(), lonelyCopy);
  await desktop.startProbe(lonelyCopy);

  const bridgeUrl = await desktop.probe(
    "main",
    "document.querySelector('link[rel=modulepreload]').href",
  );
  assert.match(bridgeUrl, /^capsulon:\/\/localhost\/assets\/event-[A-Za-z0-9_-]{8}\.js$/);
  assert.equal(await desktop.probe("main", "typeof window.capsuleShell"), "object", "the page's module script ran");

  assert.deepEqual(await desktop.pageCall("main", "no_such_command", {}), {
    err: "Command no_such_command not found",
  });
  // Allowed, but not a built-in this program provides.
  assert.deepEqual(await desktop.pageCall("main", "plugin:window|outer_size", {}), {
    err: "Command outer_size not found",
  });

  // Subscribe through the page's own bridge module, then make the native side emit:
  // dismiss_capsulon sends "set-expand" false and "reset-view" null to every page.
  const listenScript = `(() => { window.__heard = [];
       import(${JSON.stringify(bridgeUrl)}).then((bridge) =>
         Promise.all([bridge.listen("set-expand", (e) => window.__heard.push(e)),
                      bridge.listen("reset-view", (e) => window.__heard.push(e))]))
         .then(() => { window.__listening = true; });
       return true; })()`;
  await desktop.probe("main", listenScript);
  await waitFor(() => desktop.probe("main", "window.__listening === true"), { what: "the listen calls" });
  assert.deepEqual(await desktop.pageCall("main", "dismiss_capsulon", {}), { ok: null });
  const heard = await waitFor(
    async () => {
      const events = await desktop.probe("main", "window.__heard");
      return events.length === 2 ? events : null;
    },
    { what: "the two events" },
  );
  assert.deepEqual(
    heard.map(({ event, payload }) => ({ event, payload })),
    [
      { event: "set-expand", payload: false },
      { event: "reset-view", payload: null },
    ],
  );
  for (const event of heard) assert.equal(typeof event.id, "number");

  // A reloaded page starts with no subscriptions: its handler numbers start over,
  // so an old subscription left behind would call the new page's handler as well.
  await desktop.probe("main", "window.__beforeReload = true; location.reload(); true");
  await waitFor(
    () => desktop.probe("main", "document.readyState === 'complete' && window.__beforeReload === undefined && window.capsuleShell !== undefined"),
    { what: "the reloaded page" },
  );
  await desktop.probe("main", listenScript);
  await waitFor(() => desktop.probe("main", "window.__listening === true"), { what: "the listen calls after the reload" });
  assert.deepEqual(await desktop.pageCall("main", "dismiss_capsulon", {}), { ok: null });
  await waitFor(async () => (await desktop.probe("main", "window.__heard")).length >= 2, { what: "the events after the reload" });
  // Scripts run in order: anything delivered with the two events has arrived by now.
  assert.deepEqual(
    (await desktop.probe("main", "window.__heard")).map(({ event, payload }) => ({ event, payload })),
    [
      { event: "set-expand", payload: false },
      { event: "reset-view", payload: null },
    ],
  );

  // A call nested far beyond any page's needs is refused before anything walks it,
  // whether it is a command or a built-in; the program goes on.
  for (const prefix of ['{"cmd":"get_settings","args":{"x":', '{"cmd":"plugin:event|emit","args":{"event":"x","payload":']) {
    await desktop.probe(
      "main",
      `(() => { window.__deep = null; const depth = 60000;
         window.webkit.messageHandlers.capsulon
           .postMessage(${JSON.stringify(prefix)} + "[".repeat(depth) + "]".repeat(depth) + "}}")
           .then((reply) => { window.__deep = reply; });
         return true; })()`,
    );
    const reply = await waitFor(() => desktop.probe("main", "window.__deep"), { what: `the answer to ${prefix}` });
    assert.deepEqual(JSON.parse(reply), { err: "page call nested deeper than 64 levels" });
  }
  assert.deepEqual(await desktop.pageCall("main", "no_such_command", {}), {
    err: "Command no_such_command not found",
  });

  // Served files carry their type as a header the page can read.
  await desktop.probe(
    "main",
    `(() => { window.__types = null;
       Promise.all([${JSON.stringify(bridgeUrl)}, "/index.html", "/settings"].map((url) =>
         fetch(url).then((response) => response.headers.get("content-type"))))
         .then((types) => { window.__types = types; });
       return true; })()`,
  );
  const types = await waitFor(() => desktop.probe("main", "window.__types"), { what: "the fetched types" });
  assert.deepEqual(types, ["text/javascript", "text/html", "text/html"]);
});

test("the capsule window is transparent, undecorated, above others and off the taskbar", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  await desktop.startProgram();
  const id = await waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule" });
  const info = await desktop.x("xwininfo", "-id", id);
  assert.match(info, /Depth: 32/, "an alpha visual");
  const state = await waitFor(
    async () => {
      const out = await desktop.x("xprop", "-id", id, "_NET_WM_STATE");
      return out.includes("_NET_WM_STATE_ABOVE") && out.includes("_NET_WM_STATE_SKIP_TASKBAR") ? out : null;
    },
    { what: "the window state" },
  );
  assert.match(state, /_NET_WM_STATE_SKIP_PAGER/);
  const hints = await desktop.x("xprop", "-id", id, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS", "_COMPTON_SHADOW");
  // Motif hints: flags, functions, decorations = 0 (no frame or title bar).
  assert.match(hints, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/);
  assert.match(hints, /_COMPTON_SHADOW\(CARDINAL\) = 0/);
  // Not resizable by the user: the minimum and maximum sizes are the window's own.
  assert.match(hints, /program specified minimum size: 340 by 84/);
  assert.match(hints, /program specified maximum size: 340 by 84/);
});
