// scripts/start, the last step of the run command: it says that Capsulon is
// running only once the window is up, passes on the program's failure, on a
// machine without a display runs it on a virtual display of its own that
// Ctrl+C ends cleanly, and on a Wayland session without X says what is missing
// instead of hiding the program on a virtual display.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { binaryPath, startDesktop, waitFor, sleep } from "../e2e/desktop.mjs";

const repoRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const startScript = path.join(repoRoot, "scripts/start");
const running = "Capsulon is running: the capsule sits at the top centre of the screen";
const runningVirtual = "Capsulon is running on a virtual display";
const xWindow = path.join(repoRoot, "tests/e2e/x_window.py");

// Runs scripts/start with `env`; `finished` resolves once the script and every
// process holding its output have ended.
// With `detached` the script leads a process group of its own, as a command
// typed in a terminal does, so that a terminal's Ctrl+C can be sent to it all.
function start(env, { detached = false } = {}) {
  const child = spawn("bash", [startScript], {
    env: { ...env, CAPSULON_BUILD_DIR: path.dirname(binaryPath()) },
    stdio: ["ignore", "pipe", "pipe"],
    detached,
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

// Every process below `root`, from /proc.
async function descendants(root) {
  const parents = new Map();
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = await readFile(`/proc/${name}/stat`, "utf8").catch(() => "");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (fields.length > 1) parents.set(Number(name), Number(fields[1]));
  }
  const below = (pid) => {
    for (let parent = parents.get(pid); parent; parent = parents.get(parent)) if (parent === root) return true;
    return false;
  };
  return [...parents.keys()].filter(below);
}

const commandOf = (pid) => readFile(`/proc/${pid}/comm`, "utf8").then((text) => text.trim(), () => "");

// The program's display, as the environment it was started with names it.
async function programDisplay(pid) {
  const environ = (await readFile(`/proc/${pid}/environ`, "utf8")).split("\0");
  const value = (name) => environ.find((entry) => entry.startsWith(`${name}=`))?.slice(name.length + 1);
  return { DISPLAY: value("DISPLAY"), XAUTHORITY: value("XAUTHORITY") };
}

const output = (command, args, env) =>
  new Promise((resolve) =>
    execFile(command, args, { env: { ...process.env, ...env } }, (error, stdout) => resolve(error ? "" : stdout)),
  );

// Runs scripts/start as on a fresh machine's console: no display, no runtime
// folder (so the program's tray icon goes into the temporary folder).
async function startWithoutDisplay(t) {
  const home = await scratchHome(t);
  const tmp = path.join(home, "tmp");
  await mkdir(tmp);
  const run = start({ PATH: process.env.PATH, LANG: "C.UTF-8", HOME: home, TMPDIR: tmp }, { detached: true });
  // The virtual display runs in a session of its own, out of the script's group.
  t.after(async () => {
    for (const pid of [...(await descendants(run.child.pid)), -run.child.pid]) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
  });
  run.tmp = tmp;
  run.processesNamed = async (name) => {
    const named = [];
    for (const pid of await descendants(run.child.pid)) if ((await commandOf(pid)) === name) named.push(pid);
    return named;
  };
  run.capsuleWindows = async () => {
    const [program] = await run.processesNamed("capsulon");
    if (!program) return "";
    return (await output("xdotool", ["search", "--onlyvisible", "--name", "^Capsulon$"], await programDisplay(program))).trim();
  };
  return run;
}

test("with no display it runs on a virtual display with no window manager and says it runs once the window is up", async (t) => {
  const run = await startWithoutDisplay(t);
  await waitFor(() => run.stdout.includes("Capsulon is running"), { timeout: 90000, what: "the running line" });
  // Checked at once: the line must not come before the window.
  assert.ok(await run.capsuleWindows(), `the capsule window is up when the line shows: ${run.stderr}`);
  const [program] = await run.processesNamed("capsulon");
  const display = await programDisplay(program);
  assert.match(display.DISPLAY ?? "", /^:\d+$/, "the program is on a display of its own");
  assert.equal(
    (await output("/usr/bin/python3", [xWindow, "owner", "WM_S0"], display)).trim(),
    "0",
    "no window manager runs on that display",
  );
  // The truth about that display: no screen shows it and it has no tray.
  assert.ok(run.stdout.includes(runningVirtual), run.stdout);
  assert.match(run.stdout, /quit with Ctrl\+C/);
  assert.ok(!run.stdout.includes("tray menu"), run.stdout);
  assert.equal(run.stdout.split("Capsulon is running").length, 2, "said once");
});

test("on its virtual display, Ctrl+C (SIGINT to the whole process group) quits like the tray's quit: exit 0, nothing left", async (t) => {
  const run = await startWithoutDisplay(t);
  await waitFor(() => run.capsuleWindows(), { timeout: 90000, what: "the capsule window" });
  const [program] = await run.processesNamed("capsulon");
  const trayIcon = `capsulon-tray-${program}.png`;
  const trayFolders = async () =>
    (await readdir(run.tmp, { withFileTypes: true }))
      .filter((entry) => entry.isDirectory() && entry.name.startsWith("capsulon-"))
      .map((entry) => entry.name);
  await waitFor(
    async () => (await Promise.all((await trayFolders()).map((name) => readdir(path.join(run.tmp, name))))).flat().includes(trayIcon),
    { what: `the tray's ${trayIcon}` },
  );
  const servers = await run.processesNamed("Xvfb");
  assert.equal(servers.length, 1, "one virtual display");

  process.kill(-run.child.pid, "SIGINT");
  const result = await ended(run, 30000);
  assert.deepEqual(result, { code: 0, signal: null }, run.stderr);
  // The sound library keeps a pulse-* folder of its own there.
  assert.deepEqual((await readdir(run.tmp)).filter((name) => !name.startsWith("pulse-")), [], "nothing left in TMPDIR");
  await waitFor(
    () => {
      try {
        process.kill(servers[0], 0);
        return false;
      } catch {
        return true;
      }
    },
    { timeout: 20000, what: "the virtual display's end" },
  );
});
