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
  const run = { child, startedAt: Date.now(), stdout: "", stderr: "" };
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
  // Checked at once: the line must not come before the window. A search that meets a window
  // going away while it walks the tree fails, so a second one follows straight away.
  const shown = async () => (await desktop.windowsNamed("Capsulon")).length > 0;
  assert.ok((await shown()) || (await shown()), "the capsule window is up when the line shows");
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
// folder (so the program's tray icon goes into the temporary folder). Each of
// `commands` (name: script text, given the home folder) stands in for the
// system's command of that name.
async function startWithoutDisplay(t, { commands = {} } = {}) {
  const home = await scratchHome(t);
  const tmp = path.join(home, "tmp");
  await mkdir(tmp);
  const bin = path.join(home, "bin");
  await mkdir(bin);
  for (const [name, script] of Object.entries(commands)) {
    await writeFile(path.join(bin, name), script(home));
    await chmod(path.join(bin, name), 0o755);
  }
  const env = { PATH: `${bin}:${process.env.PATH}`, LANG: "C.UTF-8", HOME: home, TMPDIR: tmp };
  const run = start(env, { detached: true });
  run.tmp = tmp;
  // The virtual display runs in a session of its own, out of the script's group.
  t.after(async () => {
    const left = [...(await descendants(run.child.pid)), ...(await processesOfRun(run)), -run.child.pid];
    for (const pid of left) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
  });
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

// A session bus that starts no services, as on a bare system, which has no
// accessibility bus.
const bareSessionBus = (home) => {
  const config = path.join(home, "bare-session.conf");
  return `#!/bin/sh
cat >'${config}' <<'END'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=${home}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
END
exec /usr/bin/dbus-run-session --config-file='${config}' "$@"
`;
};

test("with no display on a system without an accessibility bus, it says nothing about one", async (t) => {
  const run = await startWithoutDisplay(t, { commands: { "dbus-run-session": bareSessionBus } });
  await waitFor(() => run.stdout.includes("Capsulon is running"), { timeout: 90000, what: "the running line" });
  // Its web views are up with the window: everything that looks for the bus has.
  process.kill(-run.child.pid, "SIGINT");
  const result = await ended(run, 30000);
  assert.deepEqual(result, { code: 0, signal: null }, run.stderr);
  // A newcomer would take a warning about it for an error; no screen shows
  // that display, so no assistive technology can use it.
  assert.doesNotMatch(`${run.stdout}\n${run.stderr}`, /AT-SPI|accessibility bus/i);
});

// Every process that a run started, found by the private temporary folder it
// inherited: after the run they are no longer below it.
async function processesOfRun(run) {
  const found = [];
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const environ = await readFile(`/proc/${name}/environ`, "utf8").catch(() => "");
    if (environ.split("\0").includes(`TMPDIR=${run.tmp}`)) found.push(Number(name));
  }
  return found;
}

// Each virtual display's number and server process while the run lasts.
function noteDisplays(t, run) {
  const displays = new Map();
  let watching = true;
  t.after(() => (watching = false));
  const watched = (async () => {
    while (watching) {
      for (const pid of await processesOfRun(run)) {
        if ((await commandOf(pid)) !== "Xvfb") continue;
        const args = (await readFile(`/proc/${pid}/cmdline`, "utf8").catch(() => "")).split("\0");
        const number = args.find((arg) => /^:\d+$/.test(arg));
        if (number) displays.set(pid, number.slice(1));
      }
      await sleep(50);
    }
  })();
  return async () => {
    watching = false;
    await watched;
    return displays;
  };
}

// A terminal's Ctrl+C and a closed terminal, at any moment of the start: the
// signal goes to the whole foreground process group, as the terminal sends it.
for (const [signal, afterMs] of [
  ["SIGINT", 100],
  ["SIGINT", 500],
  ["SIGINT", 1000],
  ["SIGHUP", 100],
  ["SIGHUP", 1000],
]) {
  test(`with no display, ${signal} ${afterMs} ms into the start quits it: exit 0, no display left, nothing left in the temporary folders`, async (t) => {
    const run = await startWithoutDisplay(t);
    const displays = noteDisplays(t, run);
    // Not before the script's first line: until then bash itself is starting,
    // and the signal ends it as it ends any command.
    await waitFor(() => run.stdout.includes("run: no display"), { interval: 5, what: "the script's first line" });
    await sleep(run.startedAt + afterMs - Date.now());
    const sentAt = Date.now() - run.startedAt;
    process.kill(-run.child.pid, signal);
    const result = await ended(run, 60000);
    t.diagnostic(`${signal} sent ${sentAt} ms in; the run said: ${run.stdout.trim()}`);
    assert.deepEqual(result, { code: 0, signal: null }, `${run.stdout}\n${run.stderr}`);

    await waitFor(async () => (await processesOfRun(run)).length === 0, {
      timeout: 20000,
      what: "the end of every process the run started",
    });
    const servers = await displays();
    // The sound library keeps a pulse-* folder of its own there, for every run.
    assert.deepEqual((await readdir(run.tmp)).filter((name) => !name.startsWith("pulse-")), [], "nothing left in TMPDIR");
    // Xvfb's lock file and socket lie in /tmp whatever TMPDIR says; another
    // display may have taken the same number since.
    for (const [pid, number] of servers) {
      const lock = await readFile(`/tmp/.X${number}-lock`, "utf8").catch(() => "");
      assert.notEqual(Number(lock.trim()), pid, `Xvfb's lock file /tmp/.X${number}-lock is left`);
      if (existsSync(`/tmp/.X11-unix/X${number}`)) assert.ok(lock, `Xvfb's socket /tmp/.X11-unix/X${number} is left`);
    }
  });
}
