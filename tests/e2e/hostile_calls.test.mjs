// Floods and malformed calls from the capsule page: the real program answers
// every one and keeps running.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startDesktop, waitFor } from "./desktop.mjs";

// Fails at once when the program ends while `step` is still waiting.
async function whileRunning(desktop, step) {
  const ended = desktop.program.exited.then(({ code, signal }) => {
    throw new Error(`the program ended (code ${code}, signal ${signal})\n${desktop.programOutput.slice(-4000)}`);
  });
  return Promise.race([step(), ended]);
}

test("four rounds of 10,000 open_url calls answered from worker threads leave the program running", async (t) => {
  const desktop = await startDesktop({ compositor: false });
  t.after(() => desktop.stop());
  // Loopback only: the weather the page asks for is refused at once.
  desktop.env.CAPSULON_PROBE_STATUS_BASE = "http://127.0.0.1:9";
  await desktop.startProbe();

  const rounds = 4;
  const callsPerRound = 10000;
  for (let round = 1; round <= rounds; round++) {
    const key = `__flood${round}`;
    // A refused address: the body logs it and answers, and no browser starts.
    await whileRunning(desktop, () =>
      desktop.probe(
        "main",
        `(() => { window.${key} = null;
           const channel = window.webkit.messageHandlers.capsulon;
           const calls = [];
           for (let i = 0; i < ${callsPerRound}; i++) {
             calls.push(channel.postMessage(JSON.stringify({ cmd: "open_url", args: { url: "ftp://refused.invalid/" + i } })));
           }
           Promise.all(calls).then(
             (replies) => { window.${key} = replies.filter((reply) => reply === '{"ok":null}').length; },
             (error) => { window.${key} = "failed: " + error; });
           return true; })()`,
      ),
    );
    const answered = await whileRunning(desktop, () =>
      waitFor(() => desktop.probe("main", `window.${key}`), {
        timeout: 300000,
        interval: 500,
        what: `the answers of round ${round}`,
      }),
    );
    assert.equal(answered, callsPerRound, `round ${round}`);
  }
  assert.deepEqual(await whileRunning(desktop, () => desktop.pageCall("main", "get_pending_urls", {})), { ok: [] });
});

test("malformed listen calls are refused like the other built-in calls", async (t) => {
  const desktop = await startDesktop({ compositor: false });
  t.after(() => desktop.stop());
  // Loopback only: the weather the page asks for is refused at once.
  desktop.env.CAPSULON_PROBE_STATUS_BASE = "http://127.0.0.1:9";
  await desktop.startProbe();

  for (const args of ["s", null, [1], 5, true]) {
    for (const [cmd, refusal] of [
      ["plugin:event|listen", "invalid listen arguments"],
      ["plugin:event|unlisten", "invalid unlisten arguments"],
      ["plugin:event|emit_to", "invalid event name"],
      ["plugin:opener|open_url", "invalid open_url arguments"],
    ]) {
      const reply = await whileRunning(desktop, () => desktop.pageCall("main", cmd, args));
      assert.deepEqual(reply, { err: refusal }, `${cmd} with ${JSON.stringify(args)}`);
    }
  }
  assert.deepEqual(await whileRunning(desktop, () => desktop.pageCall("main", "get_pending_urls", {})), { ok: [] });
});

test("a text cut inside an emoji reaches the program with U+FFFD for the lone half", async (t) => {
  const desktop = await startDesktop({ compositor: false });
  t.after(() => desktop.stop());
  // Loopback only: the weather the page asks for is refused at once.
  desktop.env.CAPSULON_PROBE_STATUS_BASE = "http://127.0.0.1:9";
  await desktop.startProbe();

  // The page's own JSON.stringify writes each lone half as a \u escape.
  for (const [city, stored] of [
    ["北京😀".slice(0, 3), "北京\uFFFD"],
    ["😀北京".slice(1), "\uFFFD北京"],
    ["😀".repeat(2).slice(1, 3), "\uFFFD\uFFFD"],
    ["北京😀", "北京😀"],
  ]) {
    const reply = await whileRunning(desktop, () =>
      desktop.pageCall("main", "save_weather_city", { city, lat: 39.9, lon: 116.4 }),
    );
    assert.deepEqual(reply, { ok: null }, JSON.stringify(city));
    const settings = await whileRunning(desktop, () => desktop.pageCall("main", "get_settings", {}));
    assert.equal(settings.ok.weather_city, stored, JSON.stringify(city));
  }
});
