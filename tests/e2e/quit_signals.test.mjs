// The real program ends on a session's signals the way the tray's quit does:
// the event loop stops, the exit code is 0, not death by the signal, and the
// tray's icon file and the folder made for it are gone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readdir } from "node:fs/promises";
import path from "node:path";
import { startDesktop, waitFor, sleep } from "./desktop.mjs";

const listing = async (folder) => (await readdir(folder).catch(() => [])).sort();

async function quitBy(t, signal, { withRuntimeDir }) {
  const desktop = await startDesktop({ compositor: false });
  t.after(() => desktop.stop());
  // Without a runtime folder the tray makes a temporary folder of its own.
  const tmp = path.join(desktop.home, "tmp");
  await mkdir(tmp);
  desktop.env.TMPDIR = tmp;
  if (!withRuntimeDir) delete desktop.env.XDG_RUNTIME_DIR;
  const iconFolder = withRuntimeDir ? path.join(desktop.env.XDG_RUNTIME_DIR, "capsulon") : tmp;
  // Only the tray's own folder counts: the sound library keeps a pulse-* folder there.
  const trayFolders = async () => (await listing(tmp)).filter((name) => name.startsWith("capsulon-"));

  const program = await desktop.startProgram();
  await waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule window" });
  const trayIcon = `capsulon-tray-${program.pid}.png`;
  const holders = withRuntimeDir ? [iconFolder] : (await trayFolders()).map((name) => path.join(tmp, name));
  assert.ok(
    (await Promise.all(holders.map(listing))).some((names) => names.includes(trayIcon)),
    `the tray wrote ${trayIcon}`,
  );

  program.kill(signal);
  const ended = await Promise.race([program.exited, sleep(60000).then(() => null)]);
  assert.ok(ended, `the program ended after ${signal}`);
  assert.deepEqual(ended, { code: 0, signal: null }, desktop.programOutput);
  if (withRuntimeDir) {
    assert.deepEqual(await listing(iconFolder), [], "nothing left in the runtime folder's capsulon folder");
  } else {
    assert.deepEqual(await trayFolders(), [], "no tray folder left in the temporary folder");
  }
}

for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
  test(`${signal} quits like the tray's quit, with exit code 0, and leaves no tray icon file`, async (t) => {
    await quitBy(t, signal, { withRuntimeDir: true });
  });
}

test("without a runtime folder, SIGTERM leaves no temporary folder behind", async (t) => {
  await quitBy(t, "SIGTERM", { withRuntimeDir: false });
});
