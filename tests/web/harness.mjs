// Shared helpers for page tests: the built pages served on 127.0.0.1, opened in Debian's
// headless Chromium with the fake native host (fake-host.js) in place of the program.
//
//   const page = await startPage("index.html", { replies: { get_settings: {...} } });
//   await page.waitForCall("get_settings");
//   page.fire("set-expand", true);
//   await page.close();
//
// Replies: cmd -> value (resolves with it), {error: text} (rejects with the text), or a
// self-contained function (args) => value, which runs inside the page.
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { chromium } from "playwright-core";
import { startServer } from "./serve.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, "..", "..");
const fakeHostPath = path.join(here, "fake-host.js");

export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

let distPromise = null;

// The pages under test: $CAPSULON_WEB_DIST (the CMake build's output) when set, otherwise
// built once per test process from web/ into a private temporary folder, so test files
// running in parallel never rebuild a folder another one is serving.
export function webDist() {
  if (!distPromise) {
    distPromise = (async () => {
      if (process.env.CAPSULON_WEB_DIST) return path.resolve(process.env.CAPSULON_WEB_DIST);
      const out = mkdtempSync(path.join(tmpdir(), "capsulon-web-"));
      process.once("exit", () => rmSync(out, { recursive: true, force: true }));
      await promisify(execFile)(process.execPath, [path.join(repoRoot, "web", "build.mjs"), out], {
        cwd: repoRoot,
      });
      return out;
    })();
  }
  return distPromise;
}

function encodeReplies(replies) {
  const values = {};
  const functions = {};
  for (const [cmd, reply] of Object.entries(replies ?? {})) {
    if (typeof reply === "function") functions[cmd] = reply.toString();
    else values[cmd] = reply;
  }
  return { values, functions };
}

function installReplies(encoded) {
  const host = window.__fakeHost;
  for (const [cmd, value] of Object.entries(encoded.values)) host.setReply(cmd, value);
  for (const [cmd, source] of Object.entries(encoded.functions)) {
    host.setReply(cmd, (0, eval)(`(${source})`));
  }
}

// showScrollbars: draw scrollbars as a desktop browser does (headless hides them by default).
export async function launchBrowser({ showScrollbars = false } = {}) {
  return chromium.launch({
    executablePath: process.env.CAPSULON_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    ignoreDefaultArgs: showScrollbars ? ["--hide-scrollbars"] : [],
  });
}

// Under the test runner every page of a test file opens in a fresh context (storage,
// permissions and scripts of its own) of one browser, which closes after the file's last
// test: starting Chromium costs more than most page tests on a slow machine. Elsewhere (the
// benchmarks) each page has a browser of its own. Pages with other launch options (scrollbars)
// share another browser.
const inTestRunner = process.env.NODE_TEST_CONTEXT !== undefined;
const sharedBrowsers = new Map();
if (inTestRunner) {
  after(async () => {
    const launches = [...sharedBrowsers.values()];
    sharedBrowsers.clear();
    for (const launch of launches) await (await launch.catch(() => null))?.close().catch(() => {});
  });
}

async function browserForPage(launchOptions) {
  if (!inTestRunner) return { browser: await launchBrowser(launchOptions), owned: true };
  const key = JSON.stringify(launchOptions);
  let browser = await sharedBrowsers.get(key)?.catch(() => null);
  if (!browser?.isConnected()) {
    const launch = launchBrowser(launchOptions);
    sharedBrowsers.set(key, launch);
    browser = await launch;
  }
  return { browser, owned: false };
}

// Pauses the page clock at `time` (a Date or milliseconds): timers then run only through
// page.clock. The clock is first set to the epoch, so the pause lies ahead of it however
// long the machine takes between the two steps (a pause in the clock's past is refused).
export async function pauseClockAt(page, time) {
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(time);
}

// Opens a built page ("index.html" or "settings.html") with the fake host and initial replies.
// options: replies, viewport {width, height}, query (appended to the page URL), init (a function
// or list of functions run in the page before its scripts), showScrollbars, clockAt (a time the
// page clock is paused at from the page's first script on).
export async function startPage(pageName = "index.html", options = {}) {
  const dist = await webDist();
  const server = await startServer(dist);
  let browser;
  let owned = true;
  let context;
  try {
    ({ browser, owned } = await browserForPage({ showScrollbars: options.showScrollbars ?? false }));
    context = await browser.newContext({ viewport: options.viewport ?? { width: 800, height: 600 } });
    const page = await context.newPage();
    if (options.clockAt !== undefined) await pauseClockAt(page, options.clockAt);
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    page.on("console", (message) => {
      if (message.type() === "error") errors.push(message.text());
    });
    // Order matters: the fake host first, then the replies it should give from the first call on.
    await page.addInitScript({ path: fakeHostPath });
    await page.addInitScript(installReplies, encodeReplies(options.replies));
    // Extra self-contained functions to run before the page's own scripts (e.g. to stub an API).
    for (const init of [options.init ?? []].flat()) await page.addInitScript(init);
    const name = pageName.endsWith(".html") ? pageName : `${pageName}.html`;
    const url = `${server.origin}/${name}${options.query ?? ""}`;
    await page.goto(url, { waitUntil: "load" });
    return makeHandle({ page, browser, owned, context, server, errors, url });
  } catch (error) {
    await (owned ? browser : context)?.close().catch(() => {});
    await server.close();
    throw error;
  }
}

function makeHandle({ page, browser, owned, context, server, errors, url }) {
  const calls = (cmd) => page.evaluate((c) => window.__fakeHost.calls(c), cmd ?? null);
  return {
    page,
    browser,
    context,
    server,
    url,
    origin: server.origin,
    // Uncaught page errors and console.error messages, in order.
    errors,
    // Every recorded invoke ({cmd, args, at}), or those of one command.
    calls,
    // Delivers an event to every listener the page registered for it; resolves with their count.
    fire: (event, payload) => page.evaluate(([e, p]) => window.__fakeHost.fire(e, p), [event, payload ?? null]),
    setReply: (cmd, value) =>
      page.evaluate(installReplies, encodeReplies({ [cmd]: value })),
    // Event names the page listens to, in registration order.
    listened: () => page.evaluate(() => window.__fakeHost.listened()),
    // Resolves once every page timer due within `ms` from now has run: a timer started later
    // with a timeout no shorter runs after them, however slow the machine. (Not under a paused
    // page clock: its timers run only through page.clock.)
    timersDone: (ms) => page.evaluate((t) => new Promise((resolve) => setTimeout(resolve, t)), ms),
    // Resolves after the page's next rendering step: its resize observers have reported by then
    // (they report in the order they were made, before this one), and every reply already
    // answered has been handled.
    nextRender: () =>
      page.evaluate(
        () =>
          new Promise((resolve) => {
            const observer = new ResizeObserver(() => {
              observer.disconnect();
              resolve();
            });
            observer.observe(document.documentElement);
          }),
      ),
    // Waits until cmd has been invoked at least `count` times; resolves with its calls.
    waitForCall: async (cmd, count = 1, timeout = 30000) => {
      await page.waitForFunction(([c, n]) => window.__fakeHost.calls(c).length >= n, [cmd, count], { timeout });
      return calls(cmd);
    },
    close: async () => {
      await (owned ? browser : context).close().catch(() => {});
      await server.close();
    },
  };
}
