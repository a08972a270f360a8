// The capsule page's privacy indicator in headless Chromium with the fake host: the overlay
// and the ring on a rising edge of the microphone or the camera, for 3 s, hidden when all use
// ends, never over the open AI panel.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { CAPSULE, openCapsule } from "./capsule-page.mjs";

let host;
afterEach(async () => {
  await host?.close();
  host = undefined;
});

const START = new Date(2026, 2, 11, 9, 0, 0).getTime();

// What the indicator shows: the capsule's privacy classes, the overlay's classes and the lit icons.
const indicator = () =>
  host.page.evaluate((capsuleSelector) => {
    const has = (id, cls) => document.getElementById(id).classList.contains(cls);
    const capsule = document.querySelector(capsuleSelector);
    return {
      ring: capsule.classList.contains("privacy-active"),
      pop: capsule.classList.contains("privacy-pulse"),
      overlay: ["active", "pulse"].filter((c) => has("privacy-indicators", c)),
      icons: ["privacy-mic", "privacy-camera"].filter((id) => has(id, "active")),
    };
  }, CAPSULE);

const HIDDEN = { ring: false, pop: false, overlay: [], icons: [] };
const usage = (microphone, camera) => ({ microphone, camera });

async function open() {
  host = await openCapsule({ clockAt: START });
}

describe("privacy indicator", () => {
  test("is hidden at start and drawn as the overlay with two outline icons", async () => {
    await open();
    assert.deepEqual(await indicator(), HIDDEN);
    const look = await host.page.evaluate(() => {
      const overlay = document.getElementById("privacy-indicators");
      const style = getComputedStyle(overlay);
      const icons = ["privacy-mic", "privacy-camera"].map((id) => document.getElementById(id));
      return {
        ariaHidden: overlay.getAttribute("aria-hidden"),
        opacity: style.opacity,
        position: style.position,
        background: style.backgroundColor,
        pointerEvents: style.pointerEvents,
        zIndex: style.zIndex,
        iconDisplay: icons.map((i) => getComputedStyle(i).display),
        iconClass: icons.map((i) => i.className),
        drawings: icons.map((i) => {
          const svg = i.querySelector("svg");
          return [svg.getAttribute("viewBox"), svg.getAttribute("stroke-width"), svg.getAttribute("stroke-linecap"),
            svg.getAttribute("stroke-linejoin"), svg.getAttribute("stroke")].join(" ");
        }),
      };
    });
    assert.deepEqual(look, {
      ariaHidden: "true",
      opacity: "0",
      position: "absolute",
      background: "rgb(0, 0, 0)",
      pointerEvents: "none",
      zIndex: "20",
      iconDisplay: ["none", "none"],
      iconClass: ["privacy-icon", "privacy-icon"],
      drawings: Array(2).fill("0 0 24 24 1.8 round round currentColor"),
    });
    assert.deepEqual(host.errors, []);
  });

  test("a rising edge lights its icon, the overlay and the ring; the pop ends after 460 ms, all after 3 s", async () => {
    await open();
    await host.fire("privacy-usage", usage(true, false));
    assert.deepEqual(await indicator(), { ring: true, pop: true, overlay: ["active", "pulse"], icons: ["privacy-mic"] });
    await host.until(() => {
      const icon = getComputedStyle(document.getElementById("privacy-mic"));
      const overlay = getComputedStyle(document.getElementById("privacy-indicators"));
      return icon.display === "flex" && icon.color === "rgb(46, 219, 103)" && overlay.opacity === "1";
    });
    assert.equal(await host.page.evaluate(() => getComputedStyle(document.getElementById("privacy-camera")).display), "none");
    // Layout sizes, before the ring's and the pop's scaling.
    const drawing = await host.page.evaluate(() => {
      const style = getComputedStyle(document.querySelector("#privacy-mic svg"));
      return [style.width, style.height];
    });
    assert.deepEqual(drawing, ["17px", "17px"]);

    await host.page.clock.runFor(459);
    assert.equal((await indicator()).pop, true);
    await host.page.clock.runFor(1);
    assert.deepEqual(await indicator(), { ring: true, pop: false, overlay: ["active", "pulse"], icons: ["privacy-mic"] });
    await host.page.clock.runFor(3000 - 460 - 1);
    assert.equal((await indicator()).ring, true);
    await host.page.clock.runFor(1);
    assert.deepEqual(await indicator(), HIDDEN);
  });

  test("a second capability starting while the first is in use shows again, with both icons and a fresh 3 s", async () => {
    await open();
    await host.fire("privacy-usage", usage(true, false));
    await host.page.clock.runFor(2000);
    await host.fire("privacy-usage", usage(true, true));
    assert.deepEqual(await indicator(), {
      ring: true, pop: true, overlay: ["active", "pulse"], icons: ["privacy-mic", "privacy-camera"],
    });
    await host.page.clock.runFor(2999);
    assert.equal((await indicator()).ring, true);
    await host.page.clock.runFor(1);
    assert.deepEqual(await indicator(), HIDDEN);
  });

  test("changes without a rising edge leave the indicator as it is", async () => {
    const cases = [
      { name: "the same payload again", first: usage(true, false), then: usage(true, false) },
      { name: "one of two ends", first: usage(true, true), then: usage(false, true) },
    ];
    await open();
    for (const c of cases) {
      await host.fire("privacy-usage", usage(false, false));
      await host.fire("privacy-usage", c.first);
      const shown = await indicator();
      await host.page.clock.runFor(2000);
      await host.fire("privacy-usage", c.then);
      assert.deepEqual((await indicator()).icons, shown.icons, c.name);
      await host.page.clock.runFor(1000);
      assert.deepEqual(await indicator(), HIDDEN, `${c.name}: the first 3 s were not restarted`);
    }
  });

  test("the end of all use hides it at once", async () => {
    await open();
    await host.fire("privacy-usage", usage(true, false));
    await host.page.clock.runFor(100);
    await host.fire("privacy-usage", usage(false, false));
    assert.deepEqual(await indicator(), HIDDEN);
    // The cancelled timers fire nothing later.
    await host.fire("privacy-usage", usage(false, true));
    await host.page.clock.runFor(2999);
    assert.equal((await indicator()).ring, true);
  });

  test("a rising edge while the AI panel is open shows nothing, then or later", async () => {
    await open();
    await host.page.evaluate((s) => document.querySelector(s).classList.add("agent-expanded"), CAPSULE);
    await host.fire("privacy-usage", usage(false, true));
    assert.deepEqual(await indicator(), HIDDEN);
    await host.page.evaluate((s) => document.querySelector(s).classList.remove("agent-expanded"), CAPSULE);
    await host.fire("privacy-usage", usage(false, true));
    assert.deepEqual(await indicator(), HIDDEN);
    // The next rising edge shows again.
    await host.fire("privacy-usage", usage(true, true));
    assert.deepEqual((await indicator()).icons, ["privacy-mic", "privacy-camera"]);
  });

  test("while the ring shows, a right click asks for no native menu", async () => {
    await open();
    await host.fire("privacy-usage", usage(true, false));
    await host.clearCalls();
    await host.page.click(CAPSULE, { button: "right" });
    assert.deepEqual(await host.argsOf("show_context_menu"), []);
    await host.page.clock.runFor(3000);
    await host.page.click(CAPSULE, { button: "right" });
    await host.waitForCall("show_context_menu");
  });
});
