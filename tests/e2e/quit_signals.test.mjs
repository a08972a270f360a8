// The real program ends on a session's signals the way the tray's quit does:
// the event loop stops and the exit code is 0, not death by the signal.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startDesktop, waitFor, sleep } from "./desktop.mjs";

for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
  test(`${signal} quits like the tray's quit, with exit code 0`, async (t) => {
    const desktop = await startDesktop({ compositor: false });
    t.after(() => desktop.stop());
    const program = await desktop.startProgram();
    await waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule window" });

    program.kill(signal);
    const ended = await Promise.race([program.exited, sleep(15000).then(() => null)]);
    assert.ok(ended, `the program ended after ${signal}`);
    assert.deepEqual(ended, { code: 0, signal: null }, desktop.programOutput);
  });
}
