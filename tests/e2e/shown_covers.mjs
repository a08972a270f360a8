// What the capsule shows of covers, for the cover tests: plain-coloured cover files, the
// colour a shown cover has, and a timeline of every (song, cover) the capsule shows.
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { startDesktop, waitFor } from "./desktop.mjs";

export const COLOURS = { red: [255, 0, 0], green: [0, 200, 0], blue: [0, 0, 255], yellow: [255, 255, 0] };

// One 64 × 64 cover file of each colour in `folder`, by colour name.
export async function makeCovers(desktop, folder = desktop.home, extension = "png") {
  const covers = {};
  for (const [colour, [r, g, b]] of Object.entries(COLOURS)) {
    covers[colour] = path.join(folder, `${colour}.${extension}`);
    await desktop.x("convert", "-size", "64x64", `xc:rgb(${r},${g},${b})`, covers[colour]);
  }
  return covers;
}

// The colour nearest to what a cover's data URL shows (the program sends it re-encoded).
const colourCache = new Map();
export async function colourOf(desktop, url) {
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

// Notes every (time, song, cover) the capsule shows from now on, as the page changes; the
// time is the page's wall clock, which the test's and the players' share.
export const recordShown = (desktop) =>
  desktop.probe(
    "main",
    `(() => { window.__shown = [];
      const note = () => { const image = document.getElementById('vinyl-cover').style.backgroundImage;
        window.__shown.push([Date.now(), document.getElementById('music-panel-song').textContent,
          image.startsWith('url("data:') ? image.slice(5, -2) : '']); };
      const observer = new MutationObserver(note);
      observer.observe(document.getElementById('vinyl-cover'), { attributes: true });
      observer.observe(document.getElementById('music-panel-song'), { childList: true, characterData: true, subtree: true });
      note(); return true; })()`,
  );

// The timeline so far, with colours: [{ at, song, colour }], colour null for no cover.
export async function shownTimeline(desktop) {
  const entries = await desktop.probe("main", "window.__shown");
  const timeline = [];
  for (const [at, song, url] of entries) timeline.push({ at, song, colour: await colourOf(desktop, url) });
  return timeline;
}

// The longest time, in ms from `from` until `until`, that the capsule showed `song` without
// the `colour` cover on it (blank, or another cover).
export function longestWithoutCover(timeline, { song, colour, from, until }) {
  let longest = 0;
  let since = null;
  for (let i = 0; i < timeline.length; i++) {
    const start = Math.max(timeline[i].at, from);
    const end = Math.min(i + 1 < timeline.length ? timeline[i + 1].at : until, until);
    if (end < start) continue;
    const wrong = timeline[i].song === song && timeline[i].colour !== colour;
    if (wrong) {
      since ??= start;
      longest = Math.max(longest, end - since);
    } else {
      since = null;
    }
  }
  return longest;
}

export async function waitForCover(desktop, song, colour) {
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

// A desktop with the capsule following the music ("info" lyric mode), the four cover files
// made and what the capsule shows being recorded; it stops with the test.
export async function startCoverDesktop(t) {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  await desktop.writeSettings({ lyric_mode: "info" });
  const covers = await makeCovers(desktop);
  await desktop.startProbe();
  await recordShown(desktop);
  return { desktop, covers };
}
