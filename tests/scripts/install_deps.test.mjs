// scripts/install-deps for a user without root and without sudo: it says that
// installing needs root or sudo and prints the command that would install what
// is missing, instead of failing on a missing sudo.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdir, mkdtemp, readFile, rm, symlink, writeFile } from "node:fs/promises";
import path from "node:path";

const repoRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const nobody = 65534;

function run(command, args, env) {
  const child = spawn(command, args, { env, cwd: "/", stdio: ["ignore", "pipe", "pipe"] });
  const result = { stdout: "", stderr: "" };
  child.stdout.on("data", (chunk) => (result.stdout += chunk.toString()));
  child.stderr.on("data", (chunk) => (result.stderr += chunk.toString()));
  return new Promise((resolve) => child.on("close", (code) => resolve({ ...result, code })));
}

// As an unprivileged user: root runs it as nobody, anyone else as themselves.
const unprivileged = (command, args, env) =>
  process.getuid() === 0
    ? run("/usr/bin/setpriv", [`--reuid=${nobody}`, `--regid=${nobody}`, "--clear-groups", "--", command, ...args], env)
    : run(command, args, env);

test("without root and without sudo it names what is missing and the apt-get command, and installs nothing", async (t) => {
  // Outside the test's private temporary folder, which an unprivileged user cannot enter.
  const home = await mkdtemp("/tmp/capsulon-deps-");
  t.after(() => rm(home, { recursive: true, force: true }));
  await chmod(home, 0o755);
  const bin = path.join(home, "bin");
  const calls = path.join(home, "calls");
  await mkdir(bin);
  // A PATH with only what the script needs before it installs: no sudo.
  for (const tool of ["dirname", "id", "sort", "grep"]) {
    const found = ["/usr/bin", "/bin"].map((dir) => path.join(dir, tool)).find(existsSync);
    await symlink(found, path.join(bin, tool));
  }
  // Every package is there but two.
  await writeFile(
    path.join(bin, "dpkg-query"),
    `#!/bin/sh\nfor last; do :; done\ncase "$last" in libgtk-3-dev|xvfb) exit 1 ;; esac\nprintf 'install ok installed'\n`,
  );
  await writeFile(path.join(bin, "apt-get"), `#!/bin/sh\necho "apt-get $*" >>'${calls}'\n`);
  await chmod(path.join(bin, "dpkg-query"), 0o755);
  await chmod(path.join(bin, "apt-get"), 0o755);
  const env = { PATH: bin, LANG: "C.UTF-8", HOME: home };
  const readable = await unprivileged("/bin/bash", ["-c", `test -r '${repoRoot}/scripts/install-deps'`], env);
  if (readable.code !== 0) {
    t.skip("the checkout cannot be read by an unprivileged user");
    return;
  }

  const result = await unprivileged("/bin/bash", [path.join(repoRoot, "scripts/install-deps"), "run", "display"], env);
  assert.equal(result.code, 1, result.stderr);
  assert.doesNotMatch(result.stderr, /command not found/);
  assert.match(result.stderr, /missing: libgtk-3-dev xvfb\n/);
  assert.match(result.stderr, /needs root or sudo/);
  assert.match(result.stderr, /^ {2}apt-get update && apt-get install -y --no-install-recommends libgtk-3-dev xvfb$/m);
  assert.ok(!existsSync(calls), "apt-get was not run");
});
