// A link handler given as an application entry, on a real desktop: the entry names its
// program without a path, as most installed entries do, and the program found on the
// search path receives its own arguments and the address in place of the field code.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmod, mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { installFakeBrowser, sleep, startDesktop, waitFor } from "./desktop.mjs";

test("an application entry's program from the search path receives the address", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const openedAddresses = await installFakeBrowser(desktop);

  // The player: a script in a bin folder of its own, found only through PATH.
  const bin = path.join(desktop.home, "bin");
  await mkdir(bin);
  const received = path.join(desktop.home, "received.txt");
  await writeFile(
    path.join(bin, "capsulon-e2e-player"),
    `#!/bin/sh\n{ echo "$#"; for a in "$@"; do printf '%s\\n' "$a"; done; } >> '${received}'\n`,
  );
  await chmod(path.join(bin, "capsulon-e2e-player"), 0o755);
  desktop.env.PATH = `${bin}:${desktop.env.PATH}`;
  const entry = path.join(desktop.home, "player.desktop");
  await writeFile(
    entry,
    "[Desktop Entry]\nType=Application\nName=Player\n" +
      "Exec=capsulon-e2e-player --player-operation-mode=pseudo-gui -- %U\n",
  );

  await desktop.writeSettings({
      link_handlers: [
        { id: "player", name: "Player", pattern: "^https://video\\.example/", app_path: entry, enabled: true },
      ],
    });
  await desktop.startProbe();
  const open = (url) => desktop.pageCall("main", "open_link_with_handler", { url });
  const receivedText = () => readFile(received, "utf8").catch(() => "");

  const video = "https://video.example/watch?v=1&t=2%203&q='a;b'";
  assert.deepEqual(await open(video), { ok: null });
  await waitFor(async () => (await receivedText()).length > 0, { what: "the player's start" });
  assert.equal(await receivedText(), `3\n--player-operation-mode=pseudo-gui\n--\n${video}\n`);

  // Whatever follows a NUL must not choose the handler for the text before it.
  assert.deepEqual(await open("https://good.example/\u0000https://video.example/x"), {
    err: "无效的 URL: control character in URL",
  });
  // Another address goes to the default browser.
  assert.deepEqual(await open("https://other.example/"), { ok: null });
  await waitFor(async () => (await openedAddresses()).includes("https://other.example/"), {
    what: "the other address at the default browser",
  });
  await sleep(1000);
  assert.deepEqual(await openedAddresses(), ["https://other.example/"]);
  assert.equal(await receivedText(), `3\n--player-operation-mode=pseudo-gui\n--\n${video}\n`);
});
