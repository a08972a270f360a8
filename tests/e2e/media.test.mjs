// A player on the session bus and the capsule on a real desktop: the playing
// track and its lyrics (from a loopback lyric service) reach the page, and the
// page's controls reach the player.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import http from "node:http";
import path from "node:path";
import { startDesktop, waitFor } from "./desktop.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);

// Stands in for both lyric services on 127.0.0.1. LRCLIB's search answers with
// `synced` (LRC text) for the one title given, with nothing for any other.
async function startLyricService({ title, synced }) {
  const searches = [];
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    const reply = (status, body) => {
      response.writeHead(status, { "Content-Type": "application/json" });
      response.end(JSON.stringify(body));
    };
    if (url.pathname === "/api/search" && request.method === "GET") {
      searches.push(Object.fromEntries(url.searchParams));
      const asked = url.searchParams.get("track_name");
      reply(200, synced && asked === title ? [{ syncedLyrics: null }, { syncedLyrics: synced }] : []);
    } else if (url.pathname === "/api/search/get") {
      reply(200, { result: { songs: [] } }); // the music service knows no song
    } else {
      reply(404, { message: "not found" });
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    searches,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

async function startPlayer(t, desktop, title, artist, lengthMs) {
  const player = spawn("/usr/bin/python3", [path.join(here, "fake_player.py"), title, artist, String(lengthMs)], {
    env: desktop.env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  t.after(() => player.kill("SIGKILL"));
  const said = { text: "" };
  player.stdout.on("data", (chunk) => (said.text += chunk.toString()));
  await waitFor(() => said.text.includes("ready"), { what: "the fake player" });
  return said;
}

const pageText = (desktop, id) => desktop.probe("main", `document.getElementById('${id}').textContent`);

test("the playing track reaches the capsule and play/pause reaches the player", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const lyrics = await startLyricService({ title: "晴天", synced: null });
  t.after(() => lyrics.stop());
  desktop.env.CAPSULON_PROBE_LYRICS_BASE = lyrics.base;
  await desktop.startProbe();
  // The player starts once the page listens, so every announcement reaches it.
  const said = await startPlayer(t, desktop, "晴天", "周杰伦", 269000);
  // With no lyrics to be found, the lyric line shows the track's title.
  await waitFor(async () => (await pageText(desktop, "lyric-meta")) === "晴天", {
    what: "the track on the capsule page",
  });
  assert.ok(lyrics.searches.length > 0, "the lyric service was asked");

  // The play button sends media_play_pause, which goes to the player's PlayPause.
  assert.deepEqual(await desktop.pageCall("main", "media_play_pause", {}), { ok: null });
  await waitFor(() => said.text.includes("call PlayPause"), { what: "PlayPause at the player" });
  assert.deepEqual(await desktop.pageCall("main", "media_seek", { positionMs: 1500 }), { ok: null });
  await waitFor(() => said.text.includes("call SetPosition"), { what: "SetPosition at the player" });
  assert.match(said.text, /SetPosition \('\/org\/mpris\/MediaPlayer2\/Track\/1', 1500000\)/);
});

test("the track's lyric line from the lyric service reaches the capsule", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  // The first line holds from the start for half an hour, whatever the position.
  const lyrics = await startLyricService({
    title: "晴天",
    synced: "[ti:晴天]\n[00:00.00]故事的小黄花\n[30:00.00]尾声\n",
  });
  t.after(() => lyrics.stop());
  desktop.env.CAPSULON_PROBE_LYRICS_BASE = lyrics.base;
  await desktop.startProbe();
  await startPlayer(t, desktop, "晴天", "周杰伦", 269000);
  await waitFor(async () => (await pageText(desktop, "lyric-text")) === "故事的小黄花", {
    what: "the lyric line on the capsule page",
  });
  assert.equal(await pageText(desktop, "lyric-meta"), "周杰伦 - 晴天");
  // The music panel lists the lines around it, the current one marked.
  await waitFor(
    async () =>
      (await desktop.probe(
        "main",
        "Array.from(document.querySelectorAll('#mp-lyric-text .mp-lyric-line')).map((l) => (l.classList.contains('mp-lyric-current') ? '*' : '') + l.textContent).join('|')",
      )) === "*故事的小黄花|尾声",
    { what: "the panel's lyric lines" },
  );
  assert.deepEqual(lyrics.searches[0], { track_name: "晴天", artist_name: "周杰伦" });
});
