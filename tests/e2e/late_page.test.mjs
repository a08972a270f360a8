// A page that starts listening after the music started: a real player (mpv with
// its MPRIS plug-in) plays before the program starts, and the capsule page shows
// the track and its play state at once, again after a reload of the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { isDeepStrictEqual } from "node:util";
import { startDesktop, waitFor } from "./desktop.mjs";
import { playerStatus, startMpv } from "./mpv_player.mjs";

const title = "晴天 (Live)";
const artist = "周杰伦";

const shown = (selector) => `getComputedStyle(document.querySelector(${JSON.stringify(selector)})).display !== "none"`;

// What the music panel shows: title, artist and which of play (▶) and pause is offered.
const panelScript = `({
  song: document.getElementById("music-panel-song").textContent,
  artist: document.getElementById("music-panel-artist").textContent,
  playOffered: ${shown(".mp-icon-play")},
  pauseOffered: ${shown(".mp-icon-pause")},
  capsulePauseOffered: ${shown("#icon-pause")},
})`;

const playingPanel = { song: title, artist, playOffered: false, pauseOffered: true, capsulePauseOffered: true };

async function waitForPanel(desktop, expected, what) {
  let last;
  try {
    await waitFor(
      async () => {
        last = await desktop.probe("main", panelScript);
        return isDeepStrictEqual(last, expected);
      },
      { what },
    );
  } catch (error) {
    assert.deepEqual(last, expected, `${what}: ${error.message}`);
    throw error;
  }
}

test("a track playing before start, and again after a reload, reaches the page at once", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  // Mode "info": the page shows the track without any lyric lookup.
  await desktop.writeSettings({ lyric_mode: "info" });

  const player = await startMpv(t, desktop, { title, artist });
  await waitFor(async () => (await playerStatus(desktop)) === "Playing", { what: "mpv playing on the bus" });

  await desktop.startProbe();
  await waitForPanel(desktop, playingPanel, "the playing track on the music panel");

  // A reloaded page listens anew: the steady track sends no event, so only the
  // state remembered for it can bring the track back.
  await desktop.probe("main", "window.__beforeReload = true; location.reload(); true");
  await waitFor(
    async () =>
      (await desktop.probe(
        "main",
        "document.readyState === 'complete' && window.__beforeReload === undefined && typeof window.capsuleShell === 'object'",
      )) === true,
    { what: "the reloaded page" },
  );
  await waitForPanel(desktop, playingPanel, "the playing track after the reload");

  // The first click pauses the player, and the page then offers ▶.
  await desktop.probe("main", `document.getElementById("mp-play").click(); true`);
  await waitFor(async () => (await playerStatus(desktop)) === "Paused", { what: "mpv paused" });
  await waitForPanel(
    desktop,
    { ...playingPanel, playOffered: true, pauseOffered: false, capsulePauseOffered: false },
    "the paused state on the music panel",
  );
  assert.equal(player.exitCode, null, "the player still runs");
});
