// The cover follows the track as the player names it: a cover that comes after the title,
// a cover changed within a track, a new track whose cover comes late while the player still
// names the old one, and a flood of covers: the last cover named is the one on the capsule,
// and a track never shows the cover of another.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitFor } from "./desktop.mjs";
import { startFakePlayer } from "./fake_player.mjs";
import { shownTimeline, startCoverDesktop, waitForCover } from "./shown_covers.mjs";

const cases = [
  {
    name: "a cover 1.5 s after the title",
    start: { title: "Late", cover: null },
    async run(player) {
      player.tell({ after_ms: 1500, cover: "blue" });
      return { song: "Late", colour: "blue" };
    },
  },
  {
    name: "a cover changed within a track",
    start: { title: "Changing", cover: "red" },
    async run(player, desktop) {
      await waitForCover(desktop, "Changing", "red");
      player.tell({ cover: "blue" });
      return { song: "Changing", colour: "blue" };
    },
  },
  {
    name: "a new track whose cover comes 0.6 s after its title",
    start: { title: "First", cover: "red" },
    async run(player, desktop) {
      await waitForCover(desktop, "First", "red");
      // The player names the new title first, still with the old cover.
      player.tell({ title: "Second", artist: "Band" });
      player.tell({ after_ms: 600, cover: "blue" });
      return { song: "Second", colour: "blue", never: "red" };
    },
  },
  {
    name: "a 20-per-second cover flood, then a final cover",
    start: { title: "Flood", cover: "red" },
    async run(player, desktop) {
      await waitForCover(desktop, "Flood", "red");
      player.tell({ flood: ["green", "yellow", "red"], per_second: 20, seconds: 5, final: "blue" });
      await waitFor(() => player.said.text.includes("flood done"), { what: "the end of the flood" });
      return { song: "Flood", colour: "blue" };
    },
  },
];

for (const c of cases) {
  test(c.name, async (t) => {
    const { desktop, covers } = await startCoverDesktop(t);
    const start = c.start;
    const player = await startFakePlayer(t, desktop, {
      title: start.title,
      artist: "Band",
      cover: start.cover && covers[start.cover],
    });
    // Covers are named by colour in the cases; the player gets their files.
    const tell = player.tell;
    player.tell = (change) =>
      tell({
        ...change,
        ...(change.cover ? { cover: covers[change.cover] } : {}),
        ...(change.flood ? { flood: change.flood.map((name) => covers[name]), final: covers[change.final] } : {}),
      });

    const expected = await c.run(player, desktop);
    await waitForCover(desktop, expected.song, expected.colour);
    // The disc turns with the cover on it.
    assert.equal(
      await desktop.probe("main", `(() => { const disc = document.getElementById('vinyl-disc');
        return disc.classList.contains('has-cover') && !disc.classList.contains('paused'); })()`),
      true,
    );
    if (expected.never) {
      for (const { song, colour } of await shownTimeline(desktop)) {
        if (song === expected.song) assert.notEqual(colour, expected.never, `"${song}" was shown with the old cover`);
      }
    }
  });
}
