// Two instances of one player (two mpv, each with its MPRIS plug-in): the one started
// last and playing is the track the capsule shows, and its controls act on that one.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startDesktop, waitFor } from "./desktop.mjs";
import { playerStatus, startMpv } from "./mpv_player.mjs";

const shownSong = `document.getElementById("music-panel-song").textContent`;

async function waitForSong(desktop, song) {
  let last;
  await waitFor(
    async () => {
      last = await desktop.probe("main", shownSong);
      return last === song;
    },
    { what: `"${song}" on the music panel (last: ${last})` },
  );
}

test("of two playing mpv, the one started last is shown and controlled", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  await desktop.writeSettings({ lyric_mode: "info" });

  await startMpv(t, desktop, { title: "Older song", artist: "Band", file: "older.wav" });
  await waitFor(async () => (await playerStatus(desktop)) === "Playing", { what: "the first mpv playing" });
  await desktop.startProbe();
  await waitForSong(desktop, "Older song");

  // The second instance finds the name taken and publishes under its own instance name.
  const newer = await startMpv(t, desktop, { title: "Newer song", artist: "Band", file: "newer.wav" });
  const newerName = `org.mpris.MediaPlayer2.mpv.instance${newer.pid}`;
  await waitFor(async () => (await playerStatus(desktop, newerName)) === "Playing", { what: "the second mpv playing" });
  await waitForSong(desktop, "Newer song");

  // Play/pause reaches the newer instance; the older one plays on and is shown again.
  await desktop.probe("main", `document.getElementById("mp-play").click(); true`);
  await waitFor(async () => (await playerStatus(desktop, newerName)) === "Paused", { what: "the second mpv paused" });
  assert.equal(await playerStatus(desktop), "Playing", "the first mpv plays on");
  await waitForSong(desktop, "Older song");
});
