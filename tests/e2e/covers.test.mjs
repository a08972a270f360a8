// A large cover from a real player on the session bus reaches the capsule decoded and scaled
// to the size the capsule shows, not as the player's whole file.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { stat } from "node:fs/promises";
import path from "node:path";
import { startDesktop, waitFor } from "./desktop.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);

test("a large cover reaches the capsule as a small square image", async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const cover = path.join(desktop.home, "cover.png");
  // Noise, so the file stays large (about 5.8 MB, under the 10 MB cap): 1600 × 1200 pixels.
  await desktop.x("convert", "-size", "1600x1200", "xc:", "+noise", "Random", "-depth", "8", cover);
  const coverBytes = (await stat(cover)).size;
  assert.ok(coverBytes > 1_000_000, `the cover file is large (${coverBytes} bytes)`);

  await desktop.startProbe();
  const player = spawn("/usr/bin/python3", [path.join(here, "fake_player.py"), "封面", "歌手", "200000", cover], {
    env: desktop.env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  t.after(() => player.kill("SIGKILL"));

  const page = (script) => desktop.probe("main", script);
  const url = await waitFor(
    async () => {
      const image = await page("document.getElementById('vinyl-cover').style.backgroundImage");
      return image.startsWith('url("data:') ? image.slice(5, -2) : null;
    },
    { what: "the cover on the capsule" },
  );
  assert.ok(url.length < 200_000, `the cover sent is small (${url.length} characters)`);
  assert.ok(url.startsWith("data:image/jpeg;base64,"), url.slice(0, 40));

  await page(`(() => { const image = new Image();
    image.onload = () => { window.__cover = [image.naturalWidth, image.naturalHeight]; };
    image.src = ${JSON.stringify(url)}; return true; })()`);
  const size = await waitFor(() => page("window.__cover ?? null"), { what: "the cover to decode in the page" });
  assert.deepEqual(size, [180, 180]);
});
