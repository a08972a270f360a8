// A private desktop for end-to-end tests: its own Xvfb display, D-Bus session
// bus, window manager and compositor, and the real program started in it with
// a temporary home. Each test file gets a desktop of its own.
import { spawn, execFile } from "node:child_process";
import { chmod, mkdtemp, mkdir, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const execFileAsync = promisify(execFile);
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// How long one helper program (xprop, xdotool, a python helper) or one probe reply may take.
// Far beyond what a loaded machine needs (a probe once took over 30 s with four test runs
// sharing the machine); past it the step is stuck, and a stuck step must fail the test with
// its name rather than hold the whole run.
export const STEP_TIMEOUT = 60000;

// `promise`, or a rejection naming `what` once `ms` have passed without it settling.
export function within(promise, ms, what) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// Runs a helper program to its end; one that outlives `limit` is killed and fails.
async function run(command, args, options, limit = STEP_TIMEOUT) {
  try {
    return await execFileAsync(command, args, { ...options, timeout: limit, killSignal: "SIGKILL" });
  } catch (error) {
    if (error.killed) {
      throw new Error(`${[command, ...args].join(" ")} did not end within ${limit / 1000} s and was killed`);
    }
    throw error;
  }
}

// The first line of a script, enough to tell which step it was.
const scriptName = (script) => {
  const line = script.trim().split("\n")[0];
  return line.length > 120 ? `${line.slice(0, 120)}…` : line;
};

// A cover of four coloured quarters, 8 × 8 PNG: the lyric view's disc turns only with a
// cover on it, and the turn of this one shows.
export const TURNING_COVER =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAIElEQVR42mO4Y6MBRx9OIBADFSU0eu7Akc2WKDiiogQAISJfoUw2OPgAAAAASUVORK5CYII=";

const repoRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
export const artifactsDir = path.join(repoRoot, "tests/artifacts");

export function binaryPath(name = "capsulon") {
  const dir = process.env.CAPSULON_BINARY_DIR ?? path.join(repoRoot, "build");
  return path.join(dir, name);
}

// The program built with a probe on standard input (tests/e2e/probe_main.cpp).
export const probeBinaryPath = () => path.join(path.dirname(binaryPath()), "tests", "capsulon_probe");

const trayHostScript = path.join(repoRoot, "tests/e2e/tray_host.py");
const xWindowScript = path.join(repoRoot, "tests/e2e/x_window.py");

// A virtual display; resolves with its process and name. It never resets: a server that
// resets when its last client leaves (an xprop asking for the window manager, a compositor
// that gave up) can take down a window manager connecting at that moment.
export function startXvfb(width, height) {
  return new Promise((resolve, reject) => {
    const xvfb = spawn(
      "Xvfb",
      ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp", "-noreset", "+extension", "Composite"],
      { stdio: ["ignore", "ignore", "pipe", "pipe"] },
    );
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk.toString();
      const match = text.match(/^(\d+)\n/);
      if (match) {
        clearTimeout(limit);
        resolve({ process: xvfb, display: `:${match[1]}` });
      }
    });
    xvfb.on("error", reject);
    xvfb.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
    const limit = setTimeout(() => {
      xvfb.kill("SIGKILL");
      reject(new Error(`Xvfb named no display within ${STEP_TIMEOUT / 1000} s`));
    }, STEP_TIMEOUT);
  });
}

// Its socket goes in `folder`, which the desktop removes: a bus ended by SIGKILL
// cannot remove it itself.
function startBus(env, folder) {
  return new Promise((resolve, reject) => {
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1", `--address=unix:tmpdir=${folder}`], {
      env,
      stdio: ["ignore", "pipe", "ignore"],
    });
    let text = "";
    bus.stdout.on("data", (chunk) => {
      text += chunk.toString();
      const line = text.split("\n")[0];
      if (text.includes("\n")) {
        clearTimeout(limit);
        resolve({ process: bus, address: line.trim() });
      }
    });
    bus.on("error", reject);
    bus.on("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
    const limit = setTimeout(() => {
      bus.kill("SIGKILL");
      reject(new Error(`dbus-daemon gave no address within ${STEP_TIMEOUT / 1000} s`));
    }, STEP_TIMEOUT);
  });
}

// Polls `check` until it returns something truthy. The deadline only ends a test that went
// wrong: a slow, loaded machine may take many seconds for what takes a moment elsewhere.
// A check still running at the deadline ends the wait too.
export async function waitFor(check, { timeout = 60000, interval = 100, what = "condition" } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await within(Promise.resolve().then(check), Math.max(deadline - Date.now(), 1), "the check");
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

// A fake default browser: a desktop entry for http(s) whose program writes each address down.
export async function installFakeBrowser(desktop) {
  const opened = path.join(desktop.home, "opened.txt");
  const program = path.join(desktop.home, "fake-browser");
  await writeFile(program, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  await chmod(program, 0o755);
  const applications = path.join(desktop.env.XDG_DATA_HOME, "applications");
  await mkdir(applications, { recursive: true });
  await writeFile(
    path.join(applications, "fake-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${program} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  await mkdir(desktop.env.XDG_CONFIG_HOME, { recursive: true });
  await writeFile(
    path.join(desktop.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n",
  );
  return async () => (await readFile(opened, "utf8").catch(() => "")).split("\n").filter(Boolean);
}

// The display, the bus, the window manager and (with `compositor`) the compositing manager,
// each at work; resolves with the session's environment. Every process it starts is added
// to `children`.
async function startSession(home, children, { width, height, compositor }) {
  const runtimeDir = path.join(home, "runtime");
  await mkdir(runtimeDir, { mode: 0o700 });
  const xvfb = await startXvfb(width, height);
  children.push(xvfb.process);
  const env = {
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    HOME: home,
    DISPLAY: xvfb.display,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_RUNTIME_DIR: runtimeDir,
    NO_AT_BRIDGE: "1",
  };
  const bus = await startBus(env, home);
  children.push(bus.process);
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const wm = spawn("openbox", ["--sm-disable"], { env, stdio: ["ignore", "ignore", "pipe"] });
  let wmLog = "";
  wm.stderr.on("data", (chunk) => (wmLog += chunk.toString()));
  children.push(wm);
  let compositorLog = "";
  // `compositor`: true or "xrender" for picom drawing with XRender, "glx" for picom with OpenGL.
  const backend = compositor === "glx" ? "glx" : "xrender";
  const startCompositor = () => {
    const picom = spawn("picom", ["--backend", backend, "--no-fading-openclose"], {
      env,
      stdio: ["ignore", "ignore", "pipe"],
    });
    picom.stderr.on("data", (chunk) => (compositorLog += chunk.toString()));
    children.push(picom);
    return picom;
  };
  let picom = compositor ? startCompositor() : null;
  // The program must find both at work when it starts: it asks once whether windows can be
  // see-through.
  const xOut = async (...args) => (await run(args[0], args.slice(1), { env })).stdout;
  try {
    await waitFor(async () => /window id/.test(await xOut("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")), {
      what: "the window manager",
    });
  } catch (error) {
    const state = wm.exitCode !== null || wm.signalCode !== null ? `ended (${wm.exitCode ?? wm.signalCode})` : "running";
    throw new Error(`${error.message}; openbox ${state}, said: ${wmLog.slice(-2000)}`);
  }
  if (compositor) {
    try {
      await waitFor(
        async () => {
          // Started while the window manager itself was starting, it may have given up.
          if (picom.exitCode !== null || picom.signalCode !== null) picom = startCompositor();
          return (await xOut("/usr/bin/python3", xWindowScript, "owner", "_NET_WM_CM_S0")).trim() !== "0";
        },
        { what: "the compositing manager" },
      );
    } catch (error) {
      throw new Error(`${error.message}; picom said: ${compositorLog.slice(-2000)}`);
    }
  }
  return env;
}

// Every process of the session whose home is `home`, by the environment it was started with:
// services the bus started for it (the accessibility bus, dconf) are no children of the test.
export async function sessionProcesses(home) {
  const pids = (await readdir("/proc")).filter((name) => /^\d+$/.test(name)).map(Number);
  const environs = await Promise.all(pids.map((pid) => readFile(`/proc/${pid}/environ`, "utf8").catch(() => "")));
  return pids.filter((pid, index) => pid !== process.pid && environs[index].split("\0").includes(`HOME=${home}`));
}

// Ends what is left of the session, as a logout does: SIGTERM, then SIGKILL for what is still
// there after 10 s. Resolves once none is left.
async function endSession(home) {
  const signal = async (name) => {
    for (const pid of await sessionProcesses(home)) {
      try {
        process.kill(pid, name);
      } catch {}
    }
  };
  const ended = (ms) =>
    waitFor(async () => (await sessionProcesses(home)).length === 0, { timeout: ms, what: "the session's end" }).then(
      () => true,
      () => false,
    );
  await signal("SIGTERM");
  if (await ended(10000)) return;
  await signal("SIGKILL");
  await ended(10000);
}

export async function startDesktop({ width = 1920, height = 1080, compositor = true } = {}) {
  const home = await mkdtemp(path.join(tmpdir(), "capsulon-e2e-"));
  const children = [];
  let env;
  try {
    env = await startSession(home, children, { width, height, compositor });
  } catch (error) {
    // Nothing may outlive a failed start: a process left running keeps the test file from ending.
    for (const child of children.reverse()) child.kill("SIGKILL");
    await rm(home, { recursive: true, force: true });
    throw error;
  }
  // The display was started first.
  const xvfb = { process: children[0] };

  let nextSlot = 0;
  const desktop = {
    env,
    home,
    display: env.DISPLAY,
    program: null,
    programOutput: "",
    // How long each helper program and each probe reply may take.
    stepTimeout: STEP_TIMEOUT,
    async x(command, ...args) {
      const { stdout } = await run(command, args, { env }, desktop.stepTimeout);
      return stdout;
    },
    async startProgram(binary = binaryPath()) {
      const program = spawn(binary, [], { env, stdio: ["pipe", "pipe", "pipe"] });
      desktop.program = program;
      desktop.programOutput = "";
      // Questions to the probe still waiting for their reply, by id.
      const pending = new Map();
      let nextId = 1;
      let ended = null;
      let lines = "";
      // Decoded as a stream: a character split between two reads stays whole.
      program.stdout.setEncoding("utf8");
      program.stderr.setEncoding("utf8");
      program.stdout.on("data", (c) => {
        desktop.programOutput += c.toString();
        lines += c.toString();
        const complete = lines.split("\n");
        lines = complete.pop();
        for (const line of complete) {
          let reply;
          try {
            reply = JSON.parse(line);
          } catch {
            continue;
          }
          if (reply.ready) desktop.probeReady = true;
          const question = pending.get(reply.id);
          if (!question) continue;
          pending.delete(reply.id);
          if (reply.ok) question.resolve(reply.result);
          else question.reject(new Error(reply.result));
        }
      });
      // The probe build runs a script in a window's page and answers with its result. A reply
      // that does not come within the step's time fails, and so does every question still open
      // when the program ends.
      desktop.probe = (label, script) => {
        const what = `the probe of ${label} (${scriptName(script)})`;
        if (ended) return Promise.reject(new Error(`${what}: the program had ended (${ended})`));
        const id = nextId++;
        const reply = new Promise((resolve, reject) => pending.set(id, { resolve, reject, what }));
        program.stdin.write(JSON.stringify({ id, label, script }) + "\n");
        return within(reply, desktop.stepTimeout, what).finally(() => pending.delete(id));
      };
      // Writing to a program that ended fails; the probe reports that, not the test process.
      program.stdin.on("error", () => {});
      program.stderr.on("data", (c) => (desktop.programOutput += c.toString()));
      program.exited = new Promise((resolve) =>
        program.on("exit", (code, signal) => {
          ended = signal ? `signal ${signal}` : `exit code ${code}`;
          for (const question of pending.values()) {
            question.reject(new Error(`${question.what}: the program ended (${ended}) before answering`));
          }
          pending.clear();
          resolve({ code, signal });
        }),
      );
      return program;
    },
    // Ids of visible windows whose title is exactly `title`.
    async windowsNamed(title) {
      try {
        const out = await desktop.x("xdotool", "search", "--onlyvisible", "--name", `^${title}$`);
        return out.split("\n").filter(Boolean);
      } catch {
        return [];
      }
    },
    // Rectangles {x, y, width, height} of the window's input shape: where it takes clicks.
    async inputShape(id) {
      const out = await desktop.x("/usr/bin/python3", xWindowScript, "input", id);
      return out
        .split("\n")
        .filter(Boolean)
        .map((line) => {
          const [x, y, width, height] = line.split(" ").map(Number);
          return { x, y, width, height };
        });
    },
    // Moves the pointer to (x, y) on the screen, over the capsule window `id`, and waits until
    // the window takes clicks there: the hover controller follows the pointer by polling.
    async pointAtCapsule(id, x = 960, y = 30) {
      await desktop.x("xdotool", "mousemove", String(x), String(y));
      await waitFor(
        async () => {
          const g = await desktop.geometry(id);
          const [px, py] = [x - g.x, y - g.y];
          const shape = await desktop.inputShape(id);
          return shape.some((r) => px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height);
        },
        { what: `the capsule to take clicks at ${x},${y}` },
      );
    },
    // Right-clicks the capsule window `id` at (x, y) on the screen and waits for its menu's
    // window, which opens there.
    async openContextMenu(id, x = 960, y = 30) {
      const ownWindows = async () =>
        (await desktop.x("xdotool", "search", "--onlyvisible", "--class", "com.orvento.capsulon").catch(() => ""))
          .split("\n")
          .filter(Boolean).length;
      const before = await ownWindows();
      await desktop.pointAtCapsule(id, x, y);
      await desktop.x("xdotool", "click", "3");
      await waitFor(async () => (await ownWindows()) > before, { what: "the context menu" });
    },
    // Opens the AI panel as a click on the folded AI view does, once the service is configured.
    async openAiPanel() {
      await waitFor(() => desktop.probe("main", "window.capsuleShell.aiEnabled === true"), { what: "the AI view to be offered" });
      await desktop.probe("main", `(() => { window.capsuleShell.setView('agent', false);
        document.getElementById('capsulon-capsule').click(); return true; })()`);
      await waitFor(() => desktop.probe("main", "document.getElementById('capsulon-capsule').classList.contains('agent-expanded')"), {
        what: "the open panel",
      });
    },
    // Writes the program's settings file, as a user's earlier session left it.
    async writeSettings(record) {
      const folder = path.join(env.XDG_CONFIG_HOME, "capsulon");
      await mkdir(folder, { recursive: true, mode: 0o700 });
      await writeFile(path.join(folder, "settings.json"), JSON.stringify(record), { mode: 0o600 });
    },
    async geometry(id) {
      const out = await desktop.x("xwininfo", "-id", id);
      const read = (label) => Number(out.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
      return {
        x: read("Absolute upper-left X"),
        y: read("Absolute upper-left Y"),
        width: read("Width"),
        height: read("Height"),
      };
    },
    async screenshot(file) {
      await mkdir(artifactsDir, { recursive: true });
      const target = path.join(artifactsDir, file);
      await desktop.x("import", "-window", "root", target);
      return target;
    },
    async pixel(x, y) {
      const out = await desktop.x("import", "-window", "root", "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-");
      const match = out.match(/#([0-9A-Fa-f]{6})/);
      return match ? match[1].toLowerCase() : null;
    },
    // Starts the probe build and waits for the capsule page itself: a new view starts
    // on a blank document that also reads "complete".
    async startProbe(binary = probeBinaryPath()) {
      await desktop.startProgram(binary);
      await waitFor(() => desktop.probeReady, { what: "the probe" });
      await waitFor(
        async () =>
          (await desktop.probe("main", "location.href + ' ' + document.readyState")) ===
          "capsulon://localhost/index.html complete",
        { what: "the capsule page" },
      );
    },
    // One call straight through a page's channel; resolves with its envelope
    // ({ok: value} or {err: value}).
    async pageCall(label, cmd, args) {
      const key = `__pageCallReply${nextSlot++}`;
      await desktop.probe(
        label,
        `(() => { window.${key} = null;
           window.webkit.messageHandlers.capsulon
             .postMessage(JSON.stringify({ cmd: ${JSON.stringify(cmd)}, args: ${JSON.stringify(args)} }))
             .then((reply) => { window.${key} = reply; });
           return true; })()`,
      );
      return JSON.parse(await waitFor(() => desktop.probe(label, `window.${key}`), { what: `the answer to ${cmd}` }));
    },
    // A tray host on the private bus; resolves once the program's icon registered.
    async startTrayHost() {
      const record = path.join(home, "tray-items");
      const host = spawn("/usr/bin/python3", [trayHostScript, "serve", record], { env, stdio: "ignore" });
      children.push(host);
      await waitFor(async () => (await stat(record).catch(() => null)) !== null, { what: "the tray host" });
      return {
        waitForIcon: () =>
          waitFor(async () => (await readFile(record, "utf8")).trim().length > 0, { what: "the tray icon" }),
        labels: async () =>
          (await desktop.x("/usr/bin/python3", trayHostScript, "labels", record)).trim().split("\n"),
        click: (label) => desktop.x("/usr/bin/python3", trayHostScript, "click", record, label),
      };
    },
    async stop() {
      if (desktop.program && desktop.program.exitCode === null) desktop.program.kill("SIGKILL");
      for (const child of children.reverse()) if (child !== xvfb.process) child.kill("SIGKILL");
      // Xvfb removes its socket and lock file in /tmp only when it ends by itself.
      if (xvfb.process.exitCode === null && xvfb.process.signalCode === null) {
        const ended = new Promise((resolve) => xvfb.process.once("exit", resolve));
        xvfb.process.kill("SIGTERM");
        // The pause must not outlive the display: a pending timer holds the test file open.
        await within(ended, 10000, "Xvfb's end").catch(() => {});
        xvfb.process.kill("SIGKILL");
      }
      // The bus's services outlive it a little and write into the home folder as they end (the
      // accessibility bus removes its socket): removing the folder before they are gone fails.
      await endSession(home);
      await rm(home, { recursive: true, force: true });
    },
  };
  return desktop;
}

// The probe build on a 1920 × 1080 desktop, the pointer away from the capsule, once its
// window is placed at the top centre; resolves with the desktop and the window's id.
export async function startCapsule(t) {
  const desktop = await startDesktop({ width: 1920, height: 1080 });
  t.after(() => desktop.stop());
  await desktop.x("xdotool", "mousemove", "960", "600");
  await desktop.startProbe();
  const id = await waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule" });
  await waitFor(async () => (await desktop.geometry(id)).x === 790, { what: "the capsule placed" });
  return { desktop, id };
}
