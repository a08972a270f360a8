// Players that name titles and covers in different orders: a real mpv that names the file
// before its tag's title, a player that names the new cover before the new title, one that
// keeps naming the old cover long after the new title, and ten skips in two seconds that end
// on a cover named before its title. Each
// ends with the right cover; a cover named before its title stays on without a blank disc,
// and a new track never shows the cover of the track before.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { waitFor } from "./desktop.mjs";
import { startFakePlayer } from "./fake_player.mjs";
import { startMpvOnPipe } from "./mpv_player.mjs";
import { longestWithoutCover, shownTimeline, startCoverDesktop, waitForCover } from "./shown_covers.mjs";

// The longest blank (or wrong) disc a track may show while its cover is named.
const MOST_BLANK_MS = 300;

// The wall-clock time at which the fake player announced the change that names `text`.
function namedAt(player, text) {
  const line = player.said.text.split("\n").find((said) => said.startsWith("named ") && said.includes(text));
  return line ? Number(line.split(" ")[1]) : null;
}

// Tells the fake player the changes, each at its time in ms from now by the player's clock.
function tellAt(player, covers, timed) {
  for (const [at, change] of timed) {
    player.tell({ ...(at > 0 ? { after_ms: at } : {}), ...change, ...(change.cover ? { cover: covers[change.cover] } : {}) });
  }
}

const cases = [
  {
    name: "mpv names the file, then the tag's title, with the folder's cover both times",
    async run(t, desktop) {
      const folder = path.join(desktop.home, "music");
      await mkdir(folder);
      await desktop.x("convert", "-size", "64x64", "xc:rgb(255,0,0)", path.join(folder, "cover.jpg"));
      const mpv = await startMpvOnPipe(t, desktop, { folder, file: "song.wav" });
      await waitForCover(desktop, "song.wav", "red");
      await mpv.play({ title: "Tagged song", artist: "Band" });
      // The cover was named all along: from the new title on, it stays.
      return { song: "Tagged song", colour: "red", coverNamedBeforeTitle: true };
    },
  },
  {
    name: "a player names the new cover 0.5 s before the new title",
    async run(t, desktop, covers) {
      const player = await startFakePlayer(t, desktop, { title: "First", artist: "Band", cover: covers.red });
      await waitForCover(desktop, "First", "red");
      tellAt(player, covers, [
        [0, { cover: "blue" }],
        [500, { title: "Second" }],
      ]);
      return { song: "Second", colour: "blue", coverNamedBeforeTitle: true };
    },
  },
  {
    name: "a player keeps naming the old cover 1.5 s after the new title",
    async run(t, desktop, covers) {
      const player = await startFakePlayer(t, desktop, { title: "First", artist: "Band", cover: covers.red });
      await waitForCover(desktop, "First", "red");
      tellAt(player, covers, [
        [0, { title: "Second" }],
        [1500, { cover: "blue" }],
      ]);
      return { song: "Second", colour: "blue", player, lastNamed: covers.blue };
    },
  },
  {
    name: "ten skips in two seconds, then the last cover named before its title",
    async run(t, desktop, covers) {
      const player = await startFakePlayer(t, desktop, { title: "Skip 0", artist: "Band", cover: covers.red });
      await waitForCover(desktop, "Skip 0", "red");
      const colours = ["green", "blue", "yellow", "red"];
      const timed = [];
      for (let skip = 1; skip <= 9; skip++) timed.push([200 * skip, { title: `Skip ${skip}`, cover: colours[(skip - 1) % 4] }]);
      // The last skip: its cover a second after the one before, its title 0.6 s after that.
      timed.push([2800, { cover: colours[9 % 4] }]);
      timed.push([3400, { title: "Skip 10" }]);
      tellAt(player, covers, timed);
      return { song: "Skip 10", colour: colours[9 % 4], coverNamedBeforeTitle: true };
    },
  },
];

for (const c of cases) {
  test(c.name, async (t) => {
    const { desktop, covers } = await startCoverDesktop(t);

    const expected = await c.run(t, desktop, covers);
    await waitForCover(desktop, expected.song, expected.colour);
    assert.equal(
      await desktop.probe("main", `(() => { const disc = document.getElementById('vinyl-disc');
        return disc.classList.contains('has-cover') && !disc.classList.contains('paused'); })()`),
      true,
      "the disc turns with the cover on it",
    );

    const timeline = await shownTimeline(desktop);
    const onTrack = timeline.filter((entry) => entry.song === expected.song);
    for (const { colour } of onTrack) {
      assert.ok(colour === null || colour === expected.colour, `"${expected.song}" was shown with the ${colour} cover`);
    }
    const titleShownAt = onTrack[0].at;
    const until = Date.now();
    if (expected.coverNamedBeforeTitle) {
      const blank = longestWithoutCover(timeline, { song: expected.song, colour: expected.colour, from: titleShownAt, until });
      t.diagnostic(`"${expected.song}" showed no cover for at most ${blank} ms`);
      assert.ok(blank <= MOST_BLANK_MS, `"${expected.song}" showed no cover for ${blank} ms while its cover was named`);
    } else {
      const coverNamedAt = await waitFor(() => namedAt(expected.player, expected.lastNamed), { what: "the player's note" });
      const blank = longestWithoutCover(timeline, { song: expected.song, colour: expected.colour, from: coverNamedAt, until });
      t.diagnostic(`the cover named ${expected.colour} reached the capsule ${blank} ms after the player named it`);
    }
  });
}
