// A quit that comes while the settings file is being saved lets that save
// finish: the file is whole and no temporary file is left beside it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { startDesktop, sleep, waitFor } from "./desktop.mjs";

test("SIGTERM during a burst of saves leaves one whole settings file and exit code 0", async (t) => {
  const desktop = await startDesktop({ compositor: false });
  t.after(() => desktop.stop());
  // Loopback only: the weather the page asks for is refused at once.
  desktop.env.CAPSULON_PROBE_STATUS_BASE = "http://127.0.0.1:9";
  const folder = path.join(desktop.env.XDG_CONFIG_HOME, "capsulon");
  const file = path.join(folder, "settings.json");

  for (let run = 1; run <= 6; run++) {
    await desktop.startProbe();
    // Each call saves the whole file; they queue up behind each other.
    await desktop.probe(
      "main",
      `(() => { const channel = window.webkit.messageHandlers.capsulon;
         for (let i = 0; i < 200; i++) {
           channel.postMessage(JSON.stringify({ cmd: "save_weather_city",
             args: { city: "City ${run} " + i + " " + "x".repeat(2000), lat: i, lon: ${run} } }));
         }
         return true; })()`,
    );
    // Wait until saves are under way, then quit in the middle of them.
    await waitFor(async () => (await readFile(file, "utf8").catch(() => "")).includes(`City ${run} `), {
      what: `the first save of run ${run}`,
    });
    desktop.program.kill("SIGTERM");
    const ended = await Promise.race([desktop.program.exited, sleep(30000).then(() => null)]);
    assert.deepEqual(ended, { code: 0, signal: null }, `run ${run}: ${desktop.programOutput.slice(-2000)}`);

    assert.deepEqual(await readdir(folder), ["settings.json"], `run ${run}: nothing left beside the file`);
    const saved = JSON.parse(await readFile(file, "utf8"));
    assert.match(saved.weather_city, new RegExp(`^City ${run} \\d+ x{2000}$`), `run ${run}`);
    assert.equal(saved.weather_lon, run);
  }
});
