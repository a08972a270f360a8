// The page libraries as the scripts install them: running the program gets only
// what building it needs, the tests add their browser driver, and an install
// with the driver keeps it until the lock file changes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, symlink, utimes, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

const repoRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");

function run(command, args, options) {
  const child = spawn(command, args, { ...options, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk.toString()));
  return new Promise((resolve) => child.on("close", (code) => resolve({ code, stderr })));
}

test("the run command installs no test-only library; the tests add them, and later builds keep them", async (t) => {
  const checkout = await mkdtemp(path.join(tmpdir(), "capsulon-libraries-"));
  t.after(() => rm(checkout, { recursive: true, force: true }));
  await mkdir(path.join(checkout, "scripts"));
  for (const script of ["install-deps", "node-path.sh", "page-libraries"]) {
    await copyFile(path.join(repoRoot, "scripts", script), path.join(checkout, "scripts", script));
  }
  for (const file of ["package.json", "package-lock.json"]) {
    await copyFile(path.join(repoRoot, file), path.join(checkout, file));
  }
  const bin = path.join(checkout, "bin");
  const calls = path.join(checkout, "npm-calls");
  await mkdir(bin);
  for (const tool of ["bash", "dirname", "grep", "sort", "id", "cat", "touch", "rm", "mkdir"]) {
    const found = ["/usr/bin", "/bin"].map((dir) => path.join(dir, tool)).find(existsSync);
    await symlink(found, path.join(bin, tool));
  }
  const standIns = {
    // Every Debian package is there, and a Node.js new enough.
    "dpkg-query": "printf 'install ok installed'",
    node: "echo 20",
    // npm ci: a new tree with npm's record of it.
    npm: `echo "$*" >>'${calls}'\nrm -rf node_modules\nmkdir node_modules\necho '{}' >node_modules/.package-lock.json`,
  };
  for (const [name, body] of Object.entries(standIns)) {
    await writeFile(path.join(bin, name), `#!/bin/sh\n${body}\n`);
    await chmod(path.join(bin, name), 0o755);
  }
  const env = { PATH: bin, LANG: "C.UTF-8", HOME: checkout };
  let seen = 0;
  // What npm was asked since the last step.
  const step = async (script, ...args) => {
    const result = await run("/bin/bash", [path.join(checkout, "scripts", script), ...args], { env, cwd: checkout });
    assert.equal(result.code, 0, result.stderr);
    const lines = (await readFile(calls, "utf8").catch(() => "")).split("\n").filter(Boolean);
    const fresh = lines.slice(seen);
    seen = lines.length;
    return fresh;
  };
  const omitsDev = (call) => call.split(" ").includes("--omit=dev");

  // scripts/run, then scripts/build as it calls them.
  const forRunning = await step("install-deps", "run", "display");
  assert.equal(forRunning.length, 1, "one install");
  assert.match(forRunning[0], /^ci /);
  assert.ok(omitsDev(forRunning[0]), `the run command leaves the test-only libraries out: npm ${forRunning[0]}`);
  assert.deepEqual(await step("page-libraries"), [], "the build installs nothing more");

  // scripts/test, then the build it runs.
  const forTests = await step("install-deps", "test");
  assert.equal(forTests.length, 1, "the tests install once more");
  assert.ok(!omitsDev(forTests[0]), `the tests get their libraries: npm ${forTests[0]}`);
  assert.deepEqual(await step("page-libraries"), [], "the build keeps the tests' libraries");
  assert.deepEqual(await step("install-deps", "run"), [], "so does a later run command");

  // A new lock file: installed again, still with the tests' libraries.
  const later = new Date(Date.now() + 10000);
  await utimes(path.join(checkout, "package-lock.json"), later, later);
  const again = await step("page-libraries");
  assert.equal(again.length, 1, "a new lock file installs again");
  assert.ok(!omitsDev(again[0]), `and keeps the tests' libraries: npm ${again[0]}`);
});
