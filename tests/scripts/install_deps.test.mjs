// scripts/install-deps for a user without root and without sudo: it says that
// installing needs root or sudo and prints the command that would install what
// is missing, instead of failing on a missing sudo. And its fetch of a private
// Node.js, which leaves nothing half-done behind when it fails or is stopped.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, copyFile, mkdir, mkdtemp, readdir, readFile, rm, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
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

// A copy of the scripts in a checkout of its own, so its .tools is the test's;
// on a PATH without Node, so a private one is fetched, with `curl` as given.
async function checkoutFetchingNode(t, curl) {
  const checkout = await mkdtemp(path.join(tmpdir(), "capsulon-node-fetch-"));
  t.after(() => rm(checkout, { recursive: true, force: true }));
  await mkdir(path.join(checkout, "scripts"));
  for (const script of ["install-deps", "node-path.sh", "page-libraries"]) {
    await copyFile(path.join(repoRoot, "scripts", script), path.join(checkout, "scripts", script));
  }
  const bin = path.join(checkout, "bin");
  await mkdir(bin);
  const tools = ["dirname", "grep", "sort", "id", "uname", "mkdir", "mktemp", "rm", "rmdir", "sha512sum", "sleep", "cat"];
  for (const tool of tools) {
    const found = ["/usr/bin", "/bin"].map((dir) => path.join(dir, tool)).find(existsSync);
    await symlink(found, path.join(bin, tool));
  }
  // Every Debian package is there.
  await writeFile(path.join(bin, "dpkg-query"), "#!/bin/sh\nprintf 'install ok installed'\n");
  await writeFile(
    path.join(bin, "curl"),
    `#!/bin/bash\nwhile [ $# -gt 0 ]; do [ "$1" = -o ] && out="$2"; shift; done\n${curl}\n`,
  );
  await chmod(path.join(bin, "dpkg-query"), 0o755);
  await chmod(path.join(bin, "curl"), 0o755);
  const child = spawn("/bin/bash", [path.join(checkout, "scripts/install-deps"), "run"], {
    env: { PATH: bin, LANG: "C.UTF-8", HOME: checkout },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  const fetch = { checkout, child, stderr: "" };
  child.stderr.on("data", (chunk) => (fetch.stderr += chunk.toString()));
  fetch.finished = new Promise((resolve) => child.on("close", (code, signal) => resolve({ code, signal })));
  t.after(() => {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {}
  });
  fetch.partials = async () =>
    (await readdir(path.join(checkout, ".tools")).catch(() => [])).filter((name) => name.startsWith("partial-"));
  return fetch;
}

const waitUntil = async (check, what) => {
  for (const deadline = Date.now() + 60000; Date.now() < deadline; await new Promise((r) => setTimeout(r, 50))) {
    if (await check()) return;
  }
  assert.fail(`timed out waiting for ${what}`);
};

// Each case ends the fetch of the private Node.js half-way.
for (const { name, curl, interrupt } of [
  { name: "the download fails", curl: `printf 'half a file' >"$out"\necho "curl: (22) error 404" >&2\nexit 22` },
  { name: "what came does not match its pinned digest", curl: `printf 'some other file' >"$out"` },
  { name: "Ctrl+C stops the download", curl: `printf 'half a file' >"$out"\nexec sleep 60`, interrupt: "SIGINT" },
  { name: "a closed terminal stops the download", curl: `printf 'half a file' >"$out"\nexec sleep 60`, interrupt: "SIGHUP" },
]) {
  test(`when ${name}, the private Node.js fetch leaves nothing half-done in .tools`, async (t) => {
    const fetch = await checkoutFetchingNode(t, curl);
    if (interrupt) {
      const downloading = async () =>
        (await Promise.all((await fetch.partials()).map((partial) => readdir(path.join(fetch.checkout, ".tools", partial)))))
          .flat()
          .includes("node.tgz");
      await waitUntil(downloading, "the download to begin");
      // To the whole process group, as a terminal sends it.
      process.kill(-fetch.child.pid, interrupt);
    }
    const result = await Promise.race([fetch.finished, new Promise((r) => setTimeout(() => r(null), 60000))]);
    assert.ok(result, "the install ended");
    assert.notDeepEqual(result, { code: 0, signal: null }, "the install did not pass for done");
    assert.deepEqual(await fetch.partials(), [], "no partial-* folder left in .tools");
    assert.ok(!existsSync(path.join(fetch.checkout, ".tools/node-private")), "no private Node.js was set up");
  });
}
