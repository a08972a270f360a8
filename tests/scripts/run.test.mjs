// scripts/run on a Wayland session without X: it says that X is needed and
// stops at once, before it installs or builds anything.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

const repoRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");

// What installing and building would call first; each stand-in notes its call.
const installersAndBuilders = ["dpkg-query", "apt-get", "sudo", "cmake", "ninja", "npm", "node", "curl", "xvfb-run"];

test("on a Wayland session without X it says so and stops before installing or building", async (t) => {
  const home = await mkdtemp(path.join(tmpdir(), "capsulon-run-"));
  t.after(() => rm(home, { recursive: true, force: true }));
  const bin = path.join(home, "bin");
  const calls = path.join(home, "calls");
  await mkdir(bin);
  for (const name of installersAndBuilders) {
    await writeFile(path.join(bin, name), `#!/bin/sh\necho "${name} $*" >>'${calls}'\nexit 1\n`);
    await chmod(path.join(bin, name), 0o755);
  }
  const child = spawn("bash", [path.join(repoRoot, "scripts/run")], {
    env: { PATH: `${bin}:${process.env.PATH}`, LANG: "C.UTF-8", HOME: home, WAYLAND_DISPLAY: "wayland-0" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk.toString()));
  const started = Date.now();
  const result = await Promise.race([
    new Promise((resolve) => child.on("close", (code, signal) => resolve({ code, signal }))),
    new Promise((resolve) => setTimeout(resolve, 20000)),
  ]);
  if (!result) child.kill("SIGKILL");
  assert.ok(result, "the run ended");
  assert.deepEqual(result, { code: 1, signal: null }, stderr);
  assert.match(stderr, /no X display.*XWayland/s);
  const noted = existsSync(calls) ? await readFile(calls, "utf8") : "";
  assert.equal(noted, "", "nothing was installed or built");
  t.diagnostic(`said so after ${Date.now() - started} ms`);
});
