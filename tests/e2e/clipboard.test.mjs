// The road of a copied link on a real desktop: the clipboard watcher notices
// the address, the capsule shows it, and the open-link hot key hands it to the
// default browser; a later copy is noticed the same way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { installFakeBrowser, sleep, startDesktop, waitFor } from "./desktop.mjs";

test("a copied address is announced and the hot key opens it", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const openedAddresses = await installFakeBrowser(desktop);
  await desktop.writeSettings({ clipboard_enabled: true, shortcut_key: "Alt+O" });
  await desktop.startProbe();

  // xclip keeps serving the selection until something else takes it.
  const copy = spawn("xclip", ["-selection", "clipboard"], { env: desktop.env, stdio: ["pipe", "ignore", "ignore"] });
  t.after(() => copy.kill("SIGKILL"));
  copy.stdin.end("请看 https://example.com/article?id=7 和 http://example.org/");

  await waitFor(
    async () =>
      (await desktop.probe("main", "document.getElementById('notice-msg').textContent")) ===
      "检测到 2 个链接，点击查看",
    { what: "the notice of the copied links" },
  );
  await desktop.screenshot("desktop-clipboard-notice.png");

  await desktop.x("xdotool", "key", "alt+o");
  await waitFor(async () => (await openedAddresses()).includes("https://example.com/article?id=7"), {
    what: "the first address at the default browser",
  });
  assert.deepEqual(await openedAddresses(), ["https://example.com/article?id=7"]);

  // After a quiet spell (the watcher only reads when the clipboard's owner set it
  // anew), the next copy is still announced at a following check.
  await sleep(3000);
  const second = spawn("xclip", ["-selection", "clipboard"], { env: desktop.env, stdio: ["pipe", "ignore", "ignore"] });
  t.after(() => second.kill("SIGKILL"));
  second.stdin.end("https://example.net/later");
  await waitFor(
    async () =>
      (await desktop.probe("main", "document.getElementById('notice-msg').textContent")) ===
      "已复制链接，按 Alt+O 或点击打开",
    { what: "the notice of the later copy" },
  );
  await desktop.x("xdotool", "key", "alt+o");
  await waitFor(async () => (await openedAddresses()).includes("https://example.net/later"), {
    what: "the later address at the default browser",
  });
});
