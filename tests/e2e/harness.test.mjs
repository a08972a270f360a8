// The desktop's own steps end, whatever the program and the helpers do: a stuck step
// fails its test with a message naming it instead of holding the whole run.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { sessionProcesses, startCapsule, startDesktop, startXvfb, waitFor, within } from "./desktop.mjs";

const run = promisify(execFile);

const STEP = 2000;

test("a probe the program does not answer fails with its script, and an open one fails when the program ends", async (t) => {
  const { desktop } = await startCapsule(t);
  desktop.stepTimeout = STEP;
  // A stopped program reads nothing and answers nothing.
  desktop.program.kill("SIGSTOP");
  t.after(() => desktop.program.kill("SIGCONT"));
  await assert.rejects(desktop.probe("main", "document.title"), /the probe of main \(document\.title\): no answer within 2 s/);

  desktop.stepTimeout = 600000;
  const open = desktop.probe("main", "location.href");
  desktop.program.kill("SIGKILL");
  await assert.rejects(within(open, 30000, "the open probe"), /location\.href\): the program ended \(signal SIGKILL\)/);
  await assert.rejects(desktop.probe("main", "1"), /the program had ended/);
});

test("a helper program that does not end is killed and fails its step; a check that never settles ends the wait", async (t) => {
  const desktop = await startDesktop({ compositor: false });
  t.after(() => desktop.stop());
  desktop.stepTimeout = STEP;
  const started = Date.now();
  await assert.rejects(desktop.x("sleep", "600"), /sleep 600 did not end within 2 s and was killed/);
  assert.ok(Date.now() - started < 20000, `ended after ${Date.now() - started} ms`);

  await assert.rejects(
    within(waitFor(() => new Promise(() => {}), { timeout: STEP, what: "nothing" }), 30000, "the wait"),
    /timed out waiting for nothing/,
  );
});

test("the display keeps what its last client left behind", async (t) => {
  const xvfb = await startXvfb(640, 480);
  t.after(() => xvfb.process.kill("SIGTERM"));
  const env = { PATH: process.env.PATH, DISPLAY: xvfb.display };
  const xprop = (...args) => within(run("xprop", ["-root", ...args], { env }), 30000, `xprop ${args.join(" ")}`);
  // xprop is the display's only client: when it leaves, a resetting server drops the property.
  await xprop("-f", "_CAPSULON_MARK", "8s", "-set", "_CAPSULON_MARK", "kept");
  assert.match((await xprop("_CAPSULON_MARK")).stdout, /_CAPSULON_MARK\(STRING\) = "kept"/);
});

// A service the session's bus starts, as it starts the accessibility bus for the program:
// no child of the test, it notices the bus's end a little later and writes into the home
// folder as it ends.
const lingeringService = `#!/bin/sh
touch "$HOME/service-started"
while dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \\
  /org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null 2>&1; do sleep 0.2; done
mkdir -p "$HOME/.cache/lingering"
sleep 1
touch "$HOME/.cache/lingering/last-words"
`;

test("stopping a desktop waits for the services its bus started and leaves none of them, nor its home", async (t) => {
  const desktop = await startDesktop({ compositor: false });
  const { home } = desktop;
  t.after(async () => {
    for (const pid of await sessionProcesses(home)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
    await desktop.stop();
  });
  const services = path.join(desktop.env.XDG_RUNTIME_DIR, "dbus-1", "services");
  await mkdir(services, { recursive: true });
  const script = path.join(home, "lingering-service");
  await writeFile(script, lingeringService);
  await chmod(script, 0o755);
  await writeFile(
    path.join(services, "com.orvento.test.Lingering.service"),
    `[D-BUS Service]\nName=com.orvento.test.Lingering\nExec=${script}\n`,
  );
  // Not waiting for the answer: the service never takes its name.
  await desktop.x(
    "dbus-send", "--session", "--dest=org.freedesktop.DBus", "--type=method_call",
    "/org/freedesktop/DBus", "org.freedesktop.DBus.StartServiceByName", "string:com.orvento.test.Lingering", "uint32:0",
  );
  await waitFor(() => existsSync(path.join(home, "service-started")), { what: "the service's start" });

  await desktop.stop();
  assert.deepEqual(await sessionProcesses(home), [], "no process of the session is left");
  assert.ok(!existsSync(home), "the home folder is gone");
});
