// A player that is gone leaves nothing on the capsule: its track goes away with it, or gives
// way to the track of the player that remains, even when it was paused.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startDesktop, waitFor, within } from "./desktop.mjs";
import { startFakePlayer } from "./fake_player.mjs";
import { playerStatus, startMpv } from "./mpv_player.mjs";

const page = (desktop, script) => desktop.probe("main", script);

// What the capsule shows of the music: the lyric view's dot, the song, the disc.
const shown = (desktop) =>
  page(
    desktop,
    `({ lyricDot: document.querySelector('#view-dots .view-dot[data-view="lyric"]') !== null,
        lyricView: document.getElementById('lyric-area').style.display !== 'none',
        song: document.getElementById('music-panel-song').textContent,
        paused: document.getElementById('vinyl-disc').classList.contains('paused') })`,
  );

async function waitForShown(desktop, expected, what) {
  let last;
  try {
    await waitFor(
      async () => {
        last = await shown(desktop);
        return Object.entries(expected).every(([key, value]) => last[key] === value);
      },
      { what },
    );
  } catch (error) {
    throw new Error(`${error.message}; the capsule shows ${JSON.stringify(last)}`);
  }
}

// Shows the lyric view, as a click on its dot does.
async function showLyricView(desktop) {
  await page(desktop, `document.querySelector('#view-dots .view-dot[data-view="lyric"]').click(), true`);
  await waitForShown(desktop, { lyricView: true }, "the lyric view");
}

const pause = (desktop, busName = "org.mpris.MediaPlayer2.mpv") =>
  desktop.x("gdbus", "call", "--session", "--dest", busName, "--object-path", "/org/mpris/MediaPlayer2",
    "--method", "org.mpris.MediaPlayer2.Player.Pause");

// Ends a player as its user does (mpv quits on SIGTERM), or kills it outright.
async function end(player, signal) {
  const exited = new Promise((resolve) => player.once("exit", resolve));
  player.kill(signal);
  await within(exited, 60000, `the player's end after ${signal}`);
}

const cases = [
  {
    name: "one mpv, paused, then quit",
    async run(t, desktop) {
      const mpv = await startMpv(t, desktop, { title: "Lonely song", artist: "Band" });
      await waitForShown(desktop, { song: "Lonely song", lyricDot: true }, "the track on the capsule");
      await showLyricView(desktop);
      await waitFor(async () => (await playerStatus(desktop)) === "Playing", { what: "mpv playing" });
      await pause(desktop);
      await waitForShown(desktop, { paused: true }, "the paused disc");
      await end(mpv, "SIGTERM");
      await waitForShown(desktop, { lyricDot: false, lyricView: false }, "the track gone from the capsule");
    },
  },
  {
    name: "two mpv, the playing one quits while the other is paused",
    async run(t, desktop) {
      await startMpv(t, desktop, { title: "Paused song", artist: "Band", file: "paused.wav" });
      await waitFor(async () => (await playerStatus(desktop)) === "Playing", { what: "the first mpv playing" });
      await waitForShown(desktop, { song: "Paused song", lyricDot: true }, "the first track");
      await showLyricView(desktop);
      await pause(desktop);
      await waitForShown(desktop, { paused: true }, "the first track paused");
      const playing = await startMpv(t, desktop, { title: "Playing song", artist: "Band", file: "playing.wav" });
      const playingName = `org.mpris.MediaPlayer2.mpv.instance${playing.pid}`;
      await waitFor(async () => (await playerStatus(desktop, playingName)) === "Playing", {
        what: "the second mpv playing",
      });
      await waitForShown(desktop, { song: "Playing song", paused: false }, "the playing track");
      await end(playing, "SIGTERM");
      await waitForShown(desktop, { song: "Paused song", paused: true, lyricDot: true, lyricView: true },
        "the remaining player's track");
    },
  },
  {
    name: "a paused player killed",
    async run(t, desktop) {
      const player = await startFakePlayer(t, desktop, { title: "Killed song", artist: "Band" });
      await waitForShown(desktop, { song: "Killed song", lyricDot: true, paused: false }, "the track on the capsule");
      await showLyricView(desktop);
      player.tell({ status: "Paused" });
      await waitForShown(desktop, { paused: true }, "the paused disc");
      await end(player.process, "SIGKILL");
      await waitForShown(desktop, { lyricDot: false, lyricView: false }, "the track gone from the capsule");
    },
  },
];

for (const c of cases) {
  test(c.name, async (t) => {
    const desktop = await startDesktop();
    t.after(() => desktop.stop());
    await desktop.writeSettings({ lyric_mode: "info" });
    await desktop.startProbe();
    await c.run(t, desktop);
  });
}
