// The bridge module's contract with the native host, exercised in headless Chromium against
// the fake host: what each operation sends, and how replies and events come back.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";
import { startPage } from "./harness.mjs";

describe("bridge module", () => {
  let host;

  // Runs `body(bridge)` in the page, with the bridge module the page scripts share.
  const inBridge = (body, arg) =>
    host.page.evaluate(
      async ([source, a]) => {
        const href = document.querySelector('link[rel="modulepreload"]').href;
        const bridge = await import(href);
        const fn = (0, eval)(`(${source})`);
        return fn(bridge, a);
      },
      [body.toString(), arg ?? null],
    );

  before(async () => {
    host = await startPage("index.html", {
      replies: {
        nothing: null,
        answer: { value: 42, text: "好" },
        broken: { error: "命令失败: 磁盘已满" },
        echo: (args) => args,
      },
    });
  });

  after(async () => {
    await host?.close();
  });

  beforeEach(async () => {
    await host.page.evaluate(() => {
      window.__fakeHost.state.calls.length = 0;
    });
  });

  test("the page imports the bridge by a relative path next to its own script", async () => {
    const preload = await host.page.evaluate(() => document.querySelector('link[rel="modulepreload"]').getAttribute("href"));
    assert.match(preload, /^\/assets\/event-[A-Za-z0-9_-]{8}\.js$/);
    const script = await host.page.evaluate(() => document.querySelector('script[type="module"]').getAttribute("src"));
    const source = await (await fetch(host.origin + script)).text();
    assert.ok(source.includes(`"./${preload.slice("/assets/".length)}"`), "page script imports ./event-TOKEN.js");
  });

  test("invoke without arguments sends an empty object", async () => {
    await inBridge(async (b) => {
      await b.invoke("nothing");
      await b.invoke("nothing", null);
    });
    const calls = await host.calls("nothing");
    assert.deepEqual(
      calls.map((c) => c.args),
      [{}, {}],
    );
  });

  test("invoke resolves with the reply value, and null when the command returns nothing", async () => {
    const results = await inBridge(async (b) => [
      await b.invoke("nothing"),
      await b.invoke("unknown_without_reply"),
      await b.invoke("answer", { positionMs: 5 }),
    ]);
    assert.deepEqual(results, [null, null, { value: 42, text: "好" }]);
    assert.deepEqual((await host.calls("answer"))[0].args, { positionMs: 5 });
  });

  test("invoke rejects with the error text itself", async () => {
    const outcome = await inBridge(async (b) => {
      try {
        await b.invoke("broken");
        return { resolved: true };
      } catch (error) {
        return { type: typeof error, error };
      }
    });
    assert.deepEqual(outcome, { type: "string", error: "命令失败: 磁盘已满" });
  });

  test("arguments are serialised with maps as objects and byte arrays as number arrays", async () => {
    const echoed = await inBridge(async (b) => {
      const bytes = new Uint8Array([0, 7, 255]);
      return b.invoke("echo", {
        map: new Map([["a", 1], ["b", [2]]]),
        bytes,
        slice: new Uint8Array([9, 8, 7, 6]).subarray(1, 3),
        buffer: bytes.buffer,
        custom: { toJSON: () => "as-json" },
        date: new Date(0),
      });
    });
    assert.deepEqual(echoed, {
      map: { a: 1, b: [2] },
      bytes: [0, 7, 255],
      slice: [8, 7],
      buffer: [0, 7, 255],
      custom: "as-json",
      date: "1970-01-01T00:00:00.000Z",
    });
  });

  test("listen registers the handler number with target Any, a label, or a given target", async () => {
    await inBridge(async (b) => {
      await b.listen("set-expand", () => {});
      await b.listen("show-notice", () => {}, { target: "settings" });
      await b.listen("reset-view", () => {}, { target: { kind: "Window", label: "main" } });
    });
    const args = (await host.calls("plugin:event|listen")).map((c) => c.args);
    assert.equal(args.length, 3);
    assert.deepEqual(args[0].target, { kind: "Any" });
    assert.deepEqual(args[1].target, { kind: "AnyLabel", label: "settings" });
    assert.deepEqual(args[2].target, { kind: "Window", label: "main" });
    assert.deepEqual(
      args.map((a) => a.event),
      ["set-expand", "show-notice", "reset-view"],
    );
    for (const a of args) {
      assert.equal(typeof a.handler, "number");
      assert.deepEqual(Object.keys(a).sort(), ["event", "handler", "target"]);
    }
    assert.equal(new Set(args.map((a) => a.handler)).size, 3, "each handler gets its own number");
  });

  test("a handler receives {event, id, payload} with the listener number from the host", async () => {
    await inBridge(async (b) => {
      window.__received = [];
      await b.listen("bridge-test-line", (e) => window.__received.push(e));
    });
    const [listenCall] = await host.calls("plugin:event|listen");
    assert.ok(listenCall);
    assert.equal(await host.fire("bridge-test-line", { text: "第一句", ms: 1200 }), 1);
    assert.equal(await host.fire("bridge-test-line", null), 1);
    const received = await host.page.evaluate(() => window.__received);
    const listenerId = await host.page.evaluate(
      (h) => window.__fakeHost.state.listeners.find((l) => l.handler === h).id,
      listenCall.args.handler,
    );
    assert.deepEqual(received, [
      { event: "bridge-test-line", id: listenerId, payload: { text: "第一句", ms: 1200 } },
      { event: "bridge-test-line", id: listenerId, payload: null },
    ]);
  });

  test("the removal function sends unlisten with the host's listener number and stops delivery", async () => {
    const { handler, eventId } = await inBridge(async (b) => {
      window.__count = 0;
      const before = window.__fakeHost.state.nextListener;
      window.__unlisten = await b.listen("bridge-test-pause", () => window.__count++);
      const listenCall = window.__fakeHost.calls("plugin:event|listen").at(-1);
      return { handler: listenCall.args.handler, eventId: before };
    });
    await host.fire("bridge-test-pause", true);
    await host.page.evaluate(() => window.__unlisten());
    const unlisten = await host.calls("plugin:event|unlisten");
    assert.deepEqual(
      unlisten.map((c) => c.args),
      [{ event: "bridge-test-pause", eventId }],
    );
    // Even a dispatch that still names the old handler number reaches nothing.
    await host.page.evaluate(
      ([h, id]) => window.__CAPSULON_IPC__.dispatch({ event: "bridge-test-pause", payload: 1 }, [[h, id]]),
      [handler, eventId],
    );
    assert.equal(await host.fire("bridge-test-pause", false), 0);
    assert.equal(await host.page.evaluate(() => window.__count), 1);
  });

  test("once runs its handler for the first event only and then unlistens", async () => {
    await inBridge(async (b) => {
      window.__onceSeen = [];
      await b.once("ai-status", (e) => window.__onceSeen.push(e.payload));
    });
    const [listenCall] = await host.calls("plugin:event|listen");
    // Two events in one dispatch and one after: only the first reaches the handler.
    await host.page.evaluate(
      (h) => window.__CAPSULON_IPC__.dispatch({ event: "ai-status", payload: "a" }, [[h, 1], [h, 1]]),
      listenCall.args.handler,
    );
    await host.fire("ai-status", "c");
    await host.page.waitForFunction(() => window.__fakeHost.calls("plugin:event|unlisten").length > 0);
    assert.deepEqual(await host.page.evaluate(() => window.__onceSeen), ["a"]);
    const unlisten = await host.calls("plugin:event|unlisten");
    assert.equal(unlisten.length, 1);
    assert.equal(unlisten[0].args.event, "ai-status");
  });

  test("once also unlistens when a remembered state reaches it before the listen call is answered", async () => {
    const seen = await inBridge(async (b) => {
      const channel = window.webkit.messageHandlers.capsulon;
      const realPost = channel.postMessage;
      // Like the host: the remembered state goes out as the listener is recorded.
      channel.postMessage = async (text) => {
        const reply = await realPost(text);
        const { cmd, args } = JSON.parse(text);
        if (cmd === "plugin:event|listen") {
          window.__CAPSULON_IPC__.dispatch({ event: args.event, payload: true }, [[args.handler, JSON.parse(reply).ok]]);
        }
        return reply;
      };
      const heard = [];
      try {
        await b.once("bridge-test-state", (e) => heard.push(e.payload));
      } finally {
        channel.postMessage = realPost;
      }
      return heard;
    });
    assert.deepEqual(seen, [true]);
    await host.page.waitForFunction(() => window.__fakeHost.calls("plugin:event|unlisten").length > 0);
    assert.equal(await host.fire("bridge-test-state", false), 0);
  });

  test("emit, emitTo and closeResource send their payload shapes", async () => {
    const results = await inBridge(async (b) => [
      await b.emit("ai-settings-changed", {}),
      await b.emitTo("main", "set-expand", true),
      await b.emitTo({ kind: "Any" }, "reset-view", null),
      await b.closeResource(7),
    ]);
    assert.deepEqual(results, [undefined, undefined, undefined, null]);
    const sent = (await host.calls()).map((c) => [c.cmd, c.args]);
    assert.deepEqual(sent, [
      ["plugin:event|emit", { event: "ai-settings-changed", payload: {} }],
      ["plugin:event|emit_to", { target: { kind: "AnyLabel", label: "main" }, event: "set-expand", payload: true }],
      ["plugin:event|emit_to", { target: { kind: "Any" }, event: "reset-view", payload: null }],
      ["plugin:resources|close", { rid: 7 }],
    ]);
  });
});

describe("module-preload fallback in the bridge module", () => {
  const recordFetches = () => {
    window.__fetches = [];
    const realFetch = window.fetch.bind(window);
    window.fetch = (url, init) => {
      window.__fetches.push({ url: String(url), init: init ?? null });
      return realFetch(url, init);
    };
  };

  test("does nothing where the browser preloads modules itself", async () => {
    const host = await startPage("index.html", { init: recordFetches });
    try {
      const fetches = await host.page.evaluate(() => window.__fetches.filter((f) => f.url.includes("/assets/")));
      assert.deepEqual(fetches, []);
    } finally {
      await host.close();
    }
  });

  test("fetches each preload target itself where modulepreload is unsupported", async () => {
    const withoutModulePreload = () => {
      const supports = DOMTokenList.prototype.supports;
      DOMTokenList.prototype.supports = function (token) {
        return token === "modulepreload" ? false : supports.call(this, token);
      };
    };
    const host = await startPage("index.html", { init: [recordFetches, withoutModulePreload] });
    try {
      const fetches = await host.page.evaluate(() => window.__fetches);
      const preload = await host.page.evaluate(() => document.querySelector('link[rel="modulepreload"]').href);
      assert.deepEqual(fetches, [{ url: preload, init: { credentials: "same-origin" } }]);
    } finally {
      await host.close();
    }
  });
});
