// The program always opens X11, on a Wayland session through XWayland. A
// Wayland socket that accepts and never answers shows whether GTK tried it:
// it would wait on it for ever.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { binaryPath, startDesktop, waitFor, sleep } from "./desktop.mjs";

async function silentWaylandSocket(t) {
  const runtimeDir = await mkdtemp(path.join(tmpdir(), "capsulon-wayland-"));
  const held = [];
  const server = net.createServer((socket) => held.push(socket));
  await new Promise((resolve) => server.listen(path.join(runtimeDir, "wayland-silent"), resolve));
  t.after(async () => {
    held.forEach((socket) => socket.destroy());
    server.close();
    await rm(runtimeDir, { recursive: true, force: true });
  });
  return { runtimeDir, name: "wayland-silent", connections: () => held.length };
}

test("with no X display on a Wayland session it says so in one line and exits with 101", async (t) => {
  const wayland = await silentWaylandSocket(t);
  const home = await mkdtemp(path.join(tmpdir(), "capsulon-nox-"));
  t.after(() => rm(home, { recursive: true, force: true }));
  const env = {
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_RUNTIME_DIR: wayland.runtimeDir,
    WAYLAND_DISPLAY: wayland.name,
    XDG_SESSION_TYPE: "wayland",
    NO_AT_BRIDGE: "1",
  };
  const program = spawn(binaryPath(), [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  program.stderr.on("data", (chunk) => (stderr += chunk.toString()));
  const exited = new Promise((resolve) => program.on("exit", (code, signal) => resolve({ code, signal })));
  const ended = await Promise.race([exited, sleep(60000).then(() => null)]);
  if (!ended) program.kill("SIGKILL");
  assert.ok(ended, "the program ended instead of waiting on the Wayland socket");
  assert.deepEqual(ended, { code: 101, signal: null });
  const lines = stderr.split("\n").filter(Boolean);
  assert.equal(lines.length, 1, stderr);
  assert.match(lines[0], /cannot open an X display.*X11 or XWayland/);
  assert.equal(wayland.connections(), 0, "the Wayland socket was not tried");
});

test("with both an X display and a Wayland socket the capsule opens on X", async (t) => {
  // Stopped before the socket's folder goes (hooks run in the order they are added): the
  // program and its web engine write into that folder until they end.
  const desktop = await startDesktop({ compositor: false });
  t.after(() => desktop.stop());
  const wayland = await silentWaylandSocket(t);
  desktop.env.WAYLAND_DISPLAY = wayland.name;
  desktop.env.XDG_SESSION_TYPE = "wayland";
  const runtimeDir = desktop.env.XDG_RUNTIME_DIR;
  desktop.env.XDG_RUNTIME_DIR = wayland.runtimeDir;
  await desktop.startProgram();
  desktop.env.XDG_RUNTIME_DIR = runtimeDir;
  // A GTK that chose Wayland would wait on the silent socket for ever, so the window
  // showing on X is the proof. The socket's connection count is not: the web engine's
  // helper processes inherit the session's variables and may look at it, on a busy
  // machine now and then.
  await waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule window on X" });
});
