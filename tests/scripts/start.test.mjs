// scripts/start, the last step of the run command: it says that Capsulon is
// running only once the window is up, passes on the program's failure, and on
// a Wayland session without X says what is missing instead of hiding the
// program on a virtual display.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { binaryPath, startDesktop, waitFor, sleep } from "../e2e/desktop.mjs";

const repoRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const startScript = path.join(repoRoot, "scripts/start");
const running = "Capsulon is running: the capsule sits at the top centre of the screen";

// Runs scripts/start with `env`; `finished` resolves once the script and every
// process holding its output have ended.
function start(env) {
  const child = spawn("bash", [startScript], {
    env: { ...env, CAPSULON_BUILD_DIR: path.dirname(binaryPath()) },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const run = { child, stdout: "", stderr: "" };
  child.stdout.on("data", (chunk) => (run.stdout += chunk.toString()));
  child.stderr.on("data", (chunk) => (run.stderr += chunk.toString()));
  run.finished = new Promise((resolve) => child.on("close", (code, signal) => resolve({ code, signal })));
  return run;
}

async function scratchHome(t) {
  const home = await mkdtemp(path.join(tmpdir(), "capsulon-start-"));
  t.after(() => rm(home, { recursive: true, force: true }));
  return home;
}

async function ended(run, ms = 60000) {
  const result = await Promise.race([run.finished, sleep(ms).then(() => null)]);
  if (!result) run.child.kill("SIGKILL");
  return result;
}

test("with an unreachable display it passes on the program's failure and never says it runs", async (t) => {
  const home = await scratchHome(t);
  let number = 4200;
  while (existsSync(`/tmp/.X11-unix/X${number}`)) number += 1;
  const run = start({
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    HOME: home,
    XDG_RUNTIME_DIR: home,
    DISPLAY: `:${number}`,
  });
  const result = await ended(run);
  assert.ok(result, "the run ended");
  assert.deepEqual(result, { code: 101, signal: null }, run.stderr);
  assert.ok(!run.stdout.includes(running), run.stdout);
  assert.match(run.stderr, /cannot open an X display/);
});

test("on a Wayland session without X it says that XWayland is needed and starts no virtual display", async (t) => {
  const home = await scratchHome(t);
  // A stand-in for xvfb-run that notes being called.
  const bin = path.join(home, "bin");
  const called = path.join(home, "xvfb-run-called");
  await mkdir(bin);
  await writeFile(path.join(bin, "xvfb-run"), `#!/bin/sh\ntouch '${called}'\n`);
  await chmod(path.join(bin, "xvfb-run"), 0o755);
  const run = start({
    PATH: `${bin}:${process.env.PATH}`,
    LANG: "C.UTF-8",
    HOME: home,
    XDG_RUNTIME_DIR: home,
    WAYLAND_DISPLAY: "wayland-0",
    XDG_SESSION_TYPE: "wayland",
  });
  const result = await ended(run);
  assert.ok(result, "the run ended");
  assert.notEqual(result.code, 0);
  assert.match(run.stderr, /XWayland/);
  assert.ok(!existsSync(called), "no virtual display was started");
  assert.ok(!run.stdout.includes(running), run.stdout);
});

test("on an X display it says it runs once the capsule window is up, and ends with the program", async (t) => {
  const desktop = await startDesktop({ compositor: false });
  t.after(() => desktop.stop());
  const run = start(desktop.env);
  t.after(() => run.child.kill("SIGKILL"));
  await waitFor(() => run.stdout.includes(running), { timeout: 60000, what: "the running line" });
  // Checked at once: the line must not come before the window.
  assert.ok((await desktop.windowsNamed("Capsulon")).length > 0, "the capsule window is up when the line shows");
  assert.equal(run.stdout.split(running).length, 2, "said once");

  // The script became the program: its signals reach the program, its exit code is the program's.
  run.child.kill("SIGTERM");
  const result = await ended(run, 20000);
  assert.deepEqual(result, { code: 0, signal: null }, run.stderr);
});
