// Links in the pages on a real desktop: a link meant to open elsewhere goes to
// the default handler and the page stays; addresses outside the opener's scope
// and navigation away from the program's pages go nowhere.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile, chmod } from "node:fs/promises";
import path from "node:path";
import { startDesktop, waitFor, sleep } from "./desktop.mjs";

// A fake default browser: a desktop entry for http(s) whose program writes each address down.
async function installFakeBrowser(desktop) {
  const opened = path.join(desktop.home, "opened.txt");
  const program = path.join(desktop.home, "fake-browser");
  await writeFile(program, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  await chmod(program, 0o755);
  const applications = path.join(desktop.env.XDG_DATA_HOME, "applications");
  await mkdir(applications, { recursive: true });
  await writeFile(
    path.join(applications, "fake-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${program} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  await mkdir(desktop.env.XDG_CONFIG_HOME, { recursive: true });
  await writeFile(
    path.join(desktop.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n",
  );
  return async () => (await readFile(opened, "utf8").catch(() => "")).split("\n").filter(Boolean);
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
  await sleep(1500);
  assert.deepEqual(await openedAddresses(), ["https://example.com/page?a=1", "https://example.com/plain"]);
  assert.equal(await desktop.probe("main", "location.href"), "capsulon://localhost/index.html");

  // The opener's scope refuses other schemes even when asked directly.
  assert.deepEqual(await desktop.pageCall("main", "plugin:opener|open_url", { url: "file:///etc/passwd" }), {
    err: "Not allowed to open url file:///etc/passwd",
  });
  // A built-in outside the allow-list is refused by name.
  assert.deepEqual(await desktop.pageCall("main", "plugin:window|set_size", {}), {
    err: "Command plugin:window|set_size not allowed by ACL",
  });
});
