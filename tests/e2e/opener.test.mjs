// Links in the pages on a real desktop: a link meant to open elsewhere goes to
// the default handler and the page stays; addresses outside the opener's scope
// and navigation away from the program's pages go nowhere.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { installFakeBrowser, startDesktop, waitFor } from "./desktop.mjs";

// A loopback web server that only counts the requests it gets.
async function countingServer() {
  const server = createServer((request, response) => {
    server.requests.push(request.url);
    response.end("<p>away</p>");
  });
  server.requests = [];
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}

test("links open in the default browser, never inside the capsule", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const openedAddresses = await installFakeBrowser(desktop);
  await desktop.startProbe();
  const clickLink = (href, target) =>
    desktop.probe(
      "main",
      `(() => { const a = document.createElement('a'); a.href = ${JSON.stringify(href)};
         ${target ? `a.target = ${JSON.stringify(target)};` : ""} a.textContent = 'link';
         document.body.appendChild(a); a.click(); a.remove(); return true; })()`,
    );

  await clickLink("https://example.com/page?a=1", "_blank");
  await waitFor(async () => (await openedAddresses()).includes("https://example.com/page?a=1"), {
    what: "the address at the default browser",
  });
  // A plain link would navigate the capsule away: it is opened outside instead.
  await clickLink("https://example.com/plain");
  await waitFor(async () => (await openedAddresses()).includes("https://example.com/plain"), {
    what: "the plain link at the default browser",
  });
  await clickLink("ftp://example.com/file", "_blank");
  // An opener call that names a program to open with is refused, in scope or not.
  assert.deepEqual(
    await desktop.pageCall("main", "plugin:opener|open_url", { url: "https://example.com/with", with: "firefox" }),
    { err: "Not allowed to open url https://example.com/with with firefox" },
  );
  // A page script that navigates away is refused: nothing is loaded. (The probe's
  // script counts as a user action, so the address goes to the default browser.)
  const server = await countingServer();
  t.after(() => server.close());
  const away = `http://127.0.0.1:${server.address().port}/away`;
  await desktop.probe("main", `location.href = ${JSON.stringify(away)}; true`);
  // Handed to the browser once the navigation was refused.
  await waitFor(async () => (await openedAddresses()).includes(away), { what: "the address at the default browser" });
  assert.deepEqual(await openedAddresses(), ["https://example.com/page?a=1", "https://example.com/plain", away]);
  assert.equal(await desktop.probe("main", "location.href"), "capsulon://localhost/index.html");
  assert.deepEqual(server.requests, []);

  // The opener's scope refuses other schemes even when asked directly.
  assert.deepEqual(await desktop.pageCall("main", "plugin:opener|open_url", { url: "file:///etc/passwd" }), {
    err: "Not allowed to open url file:///etc/passwd",
  });
  // A built-in outside the allow-list is refused by name.
  assert.deepEqual(await desktop.pageCall("main", "plugin:window|set_size", {}), {
    err: "Command plugin:window|set_size not allowed by ACL",
  });
});
