// A player on the session bus and the capsule on a real desktop: the playing
// track reaches the page, and the page's controls reach the player.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { startDesktop, waitFor } from "./desktop.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);

test("the playing track reaches the capsule and play/pause reaches the player", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const player = spawn("/usr/bin/python3", [path.join(here, "fake_player.py"), "晴天", "周杰伦", "269000"], {
    env: desktop.env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  t.after(() => player.kill("SIGKILL"));
  let said = "";
  player.stdout.on("data", (chunk) => (said += chunk.toString()));
  await waitFor(() => said.includes("ready"), { what: "the fake player" });

  await desktop.startProbe();
  // With no lyrics to be found, the lyric line shows the track's title.
  await waitFor(
    async () => (await desktop.probe("main", "document.getElementById('lyric-meta').textContent")) === "晴天",
    { what: "the track on the capsule page" },
  );

  // The play button sends media_play_pause, which goes to the player's PlayPause.
  assert.deepEqual(await desktop.pageCall("main", "media_play_pause", {}), { ok: null });
  await waitFor(() => said.includes("call PlayPause"), { what: "PlayPause at the player" });
  assert.deepEqual(await desktop.pageCall("main", "media_seek", { positionMs: 1500 }), { ok: null });
  await waitFor(() => said.includes("call SetPosition"), { what: "SetPosition at the player" });
  assert.match(said, /SetPosition \('\/org\/mpris\/MediaPlayer2\/Track\/1', 1500000\)/);
});
