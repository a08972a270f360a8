// A command that waits on a silent server runs off the UI thread: the page's
// other calls are answered while the request is still waiting.
import { test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { startDesktop, waitFor } from "./desktop.mjs";

async function silentServer(t) {
  const requests = [];
  const server = http.createServer((request, response) => {
    const held = { path: request.url, open: true, response };
    request.socket.on("close", () => (held.open = false));
    requests.push(held);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  t.after(() => {
    requests.forEach((held) => held.response.destroy());
    server.close();
  });
  return { base: `http://127.0.0.1:${server.address().port}`, requests };
}

test("the weather waiting on a silent server does not hold back the page's other calls", async (t) => {
  const silent = await silentServer(t);
  const desktop = await startDesktop({ compositor: false });
  t.after(() => desktop.stop());
  desktop.env.CAPSULON_PROBE_STATUS_BASE = silent.base;
  await desktop.startProbe();

  // The capsule page asks for the weather when it starts.
  await waitFor(() => silent.requests.length > 0, { what: "the weather's request at the silent server" });
  const first = silent.requests[0];
  const settings = await desktop.pageCall("main", "get_settings", {});
  const stillWaiting = first.open;
  assert.ok("ok" in settings, JSON.stringify(settings));
  // Had the body run on the UI thread, the page's call would have been answered
  // only once the request had given up and closed its connection.
  assert.ok(stillWaiting, `the request for ${first.path} was still waiting when get_settings was answered`);
});
