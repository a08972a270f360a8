// The cover follows the track as the player names it: a cover that comes after the title,
// a cover changed within a track, a new track whose cover comes late while the player still
// names the old one, and a flood of covers: the last cover named is the one on the capsule,
// and a track never shows the cover of another.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { startDesktop, waitFor } from "./desktop.mjs";
import { startFakePlayer } from "./fake_player.mjs";

const COLOURS = { red: [255, 0, 0], green: [0, 200, 0], blue: [0, 0, 255], yellow: [255, 255, 0] };

// The colour nearest to what a cover's data URL shows (the program sends it re-encoded).
const colourCache = new Map();
async function colourOf(desktop, url) {
  if (!url) return null;
  if (!colourCache.has(url)) {
    const file = path.join(desktop.home, `shown-${colourCache.size}.img`);
    await writeFile(file, Buffer.from(url.slice(url.indexOf(",") + 1), "base64"));
    const out = await desktop.x("convert", file, "-resize", "1x1!", "-depth", "8", "txt:-");
    const [r, g, b] = out.match(/\((\d+),(\d+),(\d+)/).slice(1).map(Number);
    let best = null;
    for (const [name, [cr, cg, cb]] of Object.entries(COLOURS)) {
      const distance = (r - cr) ** 2 + (g - cg) ** 2 + (b - cb) ** 2;
      if (best === null || distance < best.distance) best = { name, distance };
    }
    colourCache.set(url, best.name);
  }
  return colourCache.get(url);
}

const coverUrlScript = `(() => { const image = document.getElementById('vinyl-cover').style.backgroundImage;
  return image.startsWith('url("data:') ? image.slice(5, -2) : ''; })()`;

// Every (song, cover) the capsule shows from now on, as the page changes.
const recordShown = (desktop) =>
  desktop.probe(
    "main",
    `(() => { window.__shown = [];
      const note = () => { const image = document.getElementById('vinyl-cover').style.backgroundImage;
        window.__shown.push([document.getElementById('music-panel-song').textContent,
          image.startsWith('url("data:') ? image.slice(5, -2) : '']); };
      const observer = new MutationObserver(note);
      observer.observe(document.getElementById('vinyl-cover'), { attributes: true });
      observer.observe(document.getElementById('music-panel-song'), { childList: true, characterData: true, subtree: true });
      note(); return true; })()`,
  );

async function waitForCover(desktop, song, colour) {
  let last;
  try {
    await waitFor(
      async () => {
        const shownSong = await desktop.probe("main", "document.getElementById('music-panel-song').textContent");
        last = [shownSong, await colourOf(desktop, await desktop.probe("main", coverUrlScript))];
        return last[0] === song && last[1] === colour;
      },
      { what: `the ${colour} cover with "${song}"` },
    );
  } catch (error) {
    throw new Error(`${error.message}; the capsule shows ${JSON.stringify(last)}`);
  }
}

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
    const desktop = await startDesktop();
    t.after(() => desktop.stop());
    await desktop.writeSettings({ lyric_mode: "info" });
    const covers = {};
    for (const colour of Object.keys(COLOURS)) {
      covers[colour] = path.join(desktop.home, `${colour}.png`);
      const [r, g, b] = COLOURS[colour];
      await desktop.x("convert", "-size", "64x64", `xc:rgb(${r},${g},${b})`, covers[colour]);
    }
    await desktop.startProbe();
    await recordShown(desktop);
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
      const shownPairs = await desktop.probe("main", "window.__shown");
      for (const [song, url] of shownPairs) {
        if (song === expected.song && url) {
          assert.notEqual(await colourOf(desktop, url), expected.never, `"${song}" was shown with the old cover`);
        }
      }
    }
  });
}
