// A copied web server log full of links on a real desktop: the capsule announces the true
// count, lists only the first addresses, keeps answering, and the hot key opens the first
// address; the program does not keep the copy.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { spawn } from "node:child_process";
import { installFakeBrowser, startDesktop, waitFor } from "./desktop.mjs";

// Generous for a loaded machine, and far below the half minute and more that a page
// building one row per address, or digesting every address at once, needs.
const ANSWER_LIMIT_MS = 10000;
const LINES = 133000;
const LISTED = 300;

// Resident memory of a process, in MiB.
async function residentMiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return Number(status.match(/^VmRSS:\s+(\d+) kB/m)[1]) / 1024;
}

test("a copied 5 MiB log with 133,000 links keeps the capsule responsive", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const openedAddresses = await installFakeBrowser(desktop);
  await desktop.writeSettings({ clipboard_enabled: true, shortcut_key: "Alt+O" });
  await desktop.startProbe();
  const page = (script) => desktop.probe("main", script);
  const answersWithin = async (script, what) =>
    Promise.race([
      page(script),
      new Promise((_, reject) =>
        setTimeout(() => reject(new Error(`the page did not answer ${what} within ${ANSWER_LIMIT_MS} ms`)), ANSWER_LIMIT_MS)),
    ]);
  const before = await residentMiB(desktop.program.pid);

  let log = "";
  for (let i = 0; i < LINES; i += 1) {
    log += `203.0.113.${i % 250} - - [16/Dec/2026:10:00:00 +0000] "GET https://example.com/item/${i} HTTP/1.1" 200\n`;
  }
  assert.ok(log.length > 5 * 1024 * 1024 * 0.9, `the log is about 5 MiB (${log.length} bytes)`);
  const copy = spawn("xclip", ["-selection", "clipboard"], { env: desktop.env, stdio: ["pipe", "ignore", "ignore"] });
  t.after(() => copy.kill("SIGKILL"));
  copy.stdin.end(log);

  // The page keeps answering while the copy is read and announced.
  await waitFor(
    async () => (await answersWithin("document.getElementById('notice-msg').textContent", "while the log is read")) ===
      `检测到 ${LINES} 个链接，点击查看`,
    { timeout: 60000, what: "the notice with the true count" },
  );
  // The list closes with the notice's end; what it held is written down as it fills.
  await page(`(() => { window.__listed = [];
    new MutationObserver(() => {
      const items = [...document.querySelectorAll('#url-list .url-item')];
      if (items.length > window.__listed.length) window.__listed = items.map((e) => e.title);
    }).observe(document.getElementById('url-list'), { childList: true });
    return true; })()`);
  await answersWithin("document.getElementById('notice-area').click(), true", "to the click on the notice");
  await waitFor(async () => (await answersWithin("window.__listed.length", "with the list")) > 0, {
    what: "the list of the first addresses",
  });
  const listed = await page("window.__listed");
  assert.equal(listed.length, LISTED);
  assert.deepEqual(listed.slice(0, 2), ["https://example.com/item/0", "https://example.com/item/1"]);
  assert.equal(listed.at(-1), `https://example.com/item/${LISTED - 1}`);

  await desktop.x("xdotool", "key", "alt+o");
  await waitFor(async () => (await openedAddresses()).includes("https://example.com/item/0"), {
    timeout: ANSWER_LIMIT_MS,
    what: "the first address at the default browser",
  });
  await answersWithin("document.readyState", "after the hot key");

  const grown = (await residentMiB(desktop.program.pid)) - before;
  assert.ok(grown < 150, `the program grew by ${grown.toFixed(1)} MiB`);
});
