// Opens the capsule page for the capsule tests: the fake host, a 340 × 84 window like the
// real one, optionally a paused page clock (timers advance only through host.page.clock),
// and small helpers to read the page.
import { startPage } from "./harness.mjs";

export const CAPSULE = "#capsulon-capsule";

export async function openCapsule({ replies, viewport = { width: 340, height: 84 }, clockAt, showScrollbars } = {}) {
  // The native side always answers get_weather with a whole record; tests of the weather text
  // give their own replies.
  const weather = { desc: "晴", temp: 21, city: "" };
  const host = await startPage("index.html", {
    replies: { get_settings: {}, get_weather: weather, ...replies },
    viewport,
    showScrollbars,
    clockAt,
  });
  const { page } = host;
  await page.waitForFunction(() => window.capsuleShell !== undefined);
  // The height sync's first look at the capsule comes with the first layout, which on a
  // loaded machine can follow the shell; a test that clears the calls must not get it later.
  await page.waitForFunction(() => window.__fakeHost.state.calls.some((c) => c.cmd === "sync_window_height"));
  return Object.assign(host, {
    // Arguments of every call of `cmd` since the last clearCalls.
    argsOf: async (cmd) => (await host.calls(cmd)).map((c) => c.args),
    // Names of the program's commands called, in order (the bridge's own calls left out).
    commandNames: async () => (await host.calls()).map((c) => c.cmd).filter((c) => !c.startsWith("plugin:")),
    clearCalls: () => page.evaluate(() => { window.__fakeHost.state.calls.length = 0; }),
    classesOf: (selector) => page.evaluate((s) => [...document.querySelector(s).classList], selector),
    textOf: (selector) => page.evaluate((s) => document.querySelector(s).textContent, selector),
    // Runs fn(shell, arg) in the page with the shell object.
    shell: (fn, arg) =>
      page.evaluate(([source, a]) => (0, eval)(`(${source})`)(window.capsuleShell, a), [fn.toString(), arg ?? null]),
    // Waits until fn(arg) is true in the page (polled on real time, so a paused page clock
    // does not stall it).
    until: (fn, arg, timeout = 30000) => page.waitForFunction(fn, arg ?? null, { polling: 20, timeout }),
    // Waits until every finite animation and transition of the page has ended (they run on
    // real time, whatever the page clock does).
    animationsDone: () =>
      page.waitForFunction(
        () =>
          document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().endTime === Infinity),
        null,
        { polling: 50, timeout: 30000 },
      ),
  });
}

// A PNG screenshot's pixels, decoded by the page: `rgba` holds width × height × 4 values.
export function screenshotPixels(page, shot) {
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    return { width: image.width, height: image.height, rgba: [...context.getImageData(0, 0, image.width, image.height).data] };
  }, shot.toString("base64"));
}
