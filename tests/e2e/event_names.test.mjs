// Event names a page may listen to or emit on a real desktop: letters and
// digits of any script, "-", "/", ":" and "_"; punctuation of other scripts is
// refused just like ASCII punctuation.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startDesktop } from "./desktop.mjs";

test("the page's listen and emit follow the event name rule", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  await desktop.startProbe();
  const call = (cmd, args) => desktop.pageCall("main", cmd, args);
  const listen = (event) => call("plugin:event|listen", { event, target: { kind: "Any" }, handler: 4242 });
  const emit = (event) => call("plugin:event|emit", { event, payload: null });

  const cases = [
    { name: "lyric-update", allowed: true },
    { name: "歌词-更新", allowed: true },
    { name: "ns/a:b_c", allowed: true },
    { name: "", allowed: true },
    { name: "a.b", allowed: false },
    { name: "a b", allowed: false },
    { name: "a\u2013b", allowed: false }, // en dash
    { name: "a\u00b7b", allowed: false }, // middle dot
    { name: "a\u3001b", allowed: false }, // ideographic comma
  ];
  for (const { name, allowed } of cases) {
    const listened = await listen(name);
    assert.equal("ok" in listened, allowed, `listen ${JSON.stringify(name)}: ${JSON.stringify(listened)}`);
    const emitted = await emit(name);
    assert.equal("ok" in emitted, allowed, `emit ${JSON.stringify(name)}: ${JSON.stringify(emitted)}`);
  }
});
