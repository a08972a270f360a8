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

// Opens a built page ("index.html" or "settings.html") with the fake host and initial replies.
// options: replies, viewport {width, height}, query (appended to the page URL), init (a function
// or list of functions run in the page before its scripts), showScrollbars.
export async function startPage(pageName = "index.html", options = {}) {
  const dist = await webDist();
  const server = await startServer(dist);
  let browser;
  try {
    browser = await launchBrowser({ showScrollbars: options.showScrollbars });
    const context = await browser.newContext({ viewport: options.viewport ?? { width: 800, height: 600 } });
    const page = await context.newPage();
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
    return makeHandle({ page, browser, context, server, errors, url });
  } catch (error) {
    await browser?.close().catch(() => {});
    await server.close();
    throw error;
  }
}

function makeHandle({ page, browser, context, server, errors, url }) {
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
    // Waits until cmd has been invoked at least `count` times; resolves with its calls.
    waitForCall: async (cmd, count = 1, timeout = 10000) => {
      await page.waitForFunction(([c, n]) => window.__fakeHost.calls(c).length >= n, [cmd, count], { timeout });
      return calls(cmd);
    },
    close: async () => {
      await browser.close().catch(() => {});
      await server.close();
    },
  };
}
