// The test command's closing line counts skipped tests apart from passed and
// failed ones, over every runner's log, and says why each one skipped.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile, copyFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const repoRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const summary = path.join(repoRoot, "scripts/test-summary");

// Runs a command and returns its combined output, whatever its exit code.
async function output(command, args, options) {
  try {
    const { stdout, stderr } = await run(command, args, options);
    return stdout + stderr;
  } catch (error) {
    return `${error.stdout}${error.stderr}`;
  }
}

async function summarise(logs, status) {
  try {
    const { stdout } = await run("bash", [summary, logs, String(status)]);
    return { code: 0, stdout };
  } catch (error) {
    return { code: error.code, stdout: error.stdout };
  }
}

// A real ctest run: cases that pass, skip by exit code and skip the way
// GoogleTest does (gtest_discover_tests marks "[  SKIPPED ]" as a skip).
async function ctestRun(folder, logs, { failing }) {
  const project = path.join(folder, "project");
  await mkdir(project, { recursive: true });
  const cases = [
    'add_test(NAME passes COMMAND sh -c "echo fine")',
    'add_test(NAME needs_widget COMMAND sh -c "echo no widget on this machine; exit 77")',
    "set_tests_properties(needs_widget PROPERTIES SKIP_RETURN_CODE 77)",
    `add_test(NAME Keyring.Stores COMMAND sh -c "printf '[ RUN      ] Keyring.Stores\\\\nkeyring_test.cpp:9: Skipped\\\\nno Secret Service answers\\\\n\\\\n[  SKIPPED ] Keyring.Stores (0 ms)\\\\n'")`,
    'set_tests_properties(Keyring.Stores PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")',
  ];
  if (failing) cases.push('add_test(NAME breaks COMMAND sh -c "echo broken; exit 1")');
  await writeFile(
    path.join(project, "CMakeLists.txt"),
    ["cmake_minimum_required(VERSION 3.20)", "project(fixture NONE)", "enable_testing()", ...cases].join("\n") + "\n",
  );
  const build = path.join(folder, "build");
  await run("cmake", ["-S", project, "-B", build]);
  await writeFile(path.join(logs, "ctest.ctest.log"), await output("ctest", ["--test-dir", build, "--output-on-failure"]));
  await copyFile(path.join(build, "Testing/Temporary/LastTest.log"), path.join(logs, "ctest.ctest-details.log"));
}

// A real node --test run with one passing and one skipped test, on its own
// rather than as a child of this run.
async function nodeRun(folder, logs) {
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  const file = path.join(folder, "fixture.test.mjs");
  await writeFile(
    file,
    'import { test } from "node:test";\n' +
      'test("adds", () => {});\n' +
      'test("plays a sound", { skip: "no sound server here" }, () => {});\n',
  );
  await writeFile(
    path.join(logs, "node.node.log"),
    await output(process.execPath, ["--test", "--test-reporter=tap", file], { cwd: folder, env }),
  );
}

async function scratch(t) {
  const folder = await mkdtemp(path.join(tmpdir(), "capsulon-summary-"));
  t.after(() => rm(folder, { recursive: true, force: true }));
  const logs = path.join(folder, "logs");
  await mkdir(logs);
  return { folder, logs };
}

test("skipped tests are counted apart, each with its reason", async (t) => {
  const { folder, logs } = await scratch(t);
  await ctestRun(folder, logs, { failing: false });
  await nodeRun(folder, logs);
  const { code, stdout } = await summarise(logs, 0);
  assert.equal(code, 0);
  const lines = stdout.replace(/\n$/, "").split("\n");
  assert.equal(lines.at(-1), "all: 2 passed, 0 failed, 3 skipped");
  assert.deepEqual(lines.slice(0, -1).sort(), [
    "  skipped: Keyring.Stores: no Secret Service answers",
    "  skipped: needs_widget: no widget on this machine",
    "  skipped: plays a sound: no sound server here",
  ]);
});

test("a failure is counted as failed and the status is passed on", async (t) => {
  const { folder, logs } = await scratch(t);
  await ctestRun(folder, logs, { failing: true });
  const { code, stdout } = await summarise(logs, 1);
  assert.equal(code, 1);
  assert.equal(stdout.trim().split("\n").at(-1), "all: 1 passed, 1 failed, 2 skipped");
});

test("a GoogleTest run cut short counts as a failure, and a failed status with no count as one", async (t) => {
  const { logs } = await scratch(t);
  await writeFile(
    path.join(logs, "sanitized.gtest.log"),
    "[==========] Running 3 tests from 1 test suite.\n[ RUN      ] Queue.Hands\n[       OK ] Queue.Hands (1 ms)\n" +
      "[ RUN      ] Queue.Races\nWARNING: ThreadSanitizer: data race\n",
  );
  assert.equal((await summarise(logs, 1)).stdout.trim(), "all: 0 passed, 1 failed, 0 skipped");
  await rm(path.join(logs, "sanitized.gtest.log"));
  assert.equal((await summarise(logs, 1)).stdout.trim(), "all: 0 passed, 1 failed, 0 skipped");
});
