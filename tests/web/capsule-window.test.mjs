// The capsule page's side of moving and sizing its window, in headless Chromium with the fake
// host: dragging, clicks, minimising and restoring, and height synchronisation. Also keeps
// screenshots of the capsule's shapes in tests/artifacts/.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, test } from "node:test";
import { CAPSULE, openCapsule } from "./capsule-page.mjs";

const artifacts = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "artifacts");
const START = new Date(2025, 0, 5, 9, 41, 26).getTime();

let host;
afterEach(async () => {
  await host?.close();
  host = undefined;
});

// Synthetic pointer events with fractional screen positions (a scaled screen gives those).
const pointer = (type, x, y, target = "document") =>
  host.page.evaluate(
    ([t, px, py, on]) => {
      const element = on === "capsule" ? document.getElementById("capsulon-capsule") : document;
      element.dispatchEvent(
        new PointerEvent(t, { bubbles: true, pointerId: 7, button: 0, buttons: t === "pointerup" ? 0 : 1, screenX: px, screenY: py }),
      );
    },
    [type, x, y, target],
  );

const countClicks = (view) =>
  host.shell((s, v) => {
    window.__clicks = 0;
    s.onViewClick(v, () => window.__clicks++);
  }, view);
const clicks = () => host.page.evaluate(() => window.__clicks);

describe("drag", () => {
  test("a move below 5 px in both directions is no drag, and the release is a click", async () => {
    host = await openCapsule();
    await countClicks("time");
    await host.clearCalls();
    const { mouse } = host.page;
    await mouse.move(170, 30);
    await mouse.down();
    await mouse.move(174, 34);
    await mouse.move(166, 26);
    await mouse.up();
    assert.deepEqual(await host.commandNames(), []);
    assert.equal(await clicks(), 1);
  });

  test("5 px starts the drag and the first move carries the whole way", async () => {
    for (const [to, delta] of [
      [[175, 30], { dx: 5, dy: 0 }],
      [[170, 25], { dx: 0, dy: -5 }],
      [[166, 37], { dx: -4, dy: 7 }],
    ]) {
      host = await openCapsule();
      await host.clearCalls();
      const { mouse } = host.page;
      await mouse.move(170, 30);
      await mouse.down();
      await mouse.move(...to);
      await mouse.move(to[0] + 10, to[1] + 1);
      await mouse.up();
      assert.deepEqual(await host.commandNames(), ["start_drag", "drag_move", "drag_move", "end_drag"], `to ${to}`);
      assert.deepEqual(await host.argsOf("drag_move"), [delta, { dx: 10, dy: 1 }], `to ${to}`);
      await host.close();
      host = undefined;
    }
  });

  test("fractional moves send whole pixels and carry the remainder", async () => {
    host = await openCapsule();
    await host.clearCalls();
    await pointer("pointerdown", 100, 200, "capsule");
    const path = [
      [105.4, 200.2],
      [106.8, 200.4],
      [108.2, 200.6],
      [108.6, 200.3],
      [108.7, 200.4],
      [99.5, 199.5],
    ];
    for (const [x, y] of path) await pointer("pointermove", x, y);
    await pointer("pointerup", 99.5, 199.5);
    const moves = await host.argsOf("drag_move");
    assert.deepEqual(moves, [
      { dx: 5, dy: 0 },
      { dx: 2, dy: 0 },
      { dx: 1, dy: 1 },
      { dx: 1, dy: -1 },
      { dx: -9, dy: 0 },
    ]);
    for (const m of moves) assert.ok(Number.isInteger(m.dx) && Number.isInteger(m.dy));
    // The window ends where the pointer ends, rounded: (99.5 - 100, 199.5 - 200) → (0, 0).
    const total = moves.reduce((sum, m) => [sum[0] + m.dx, sum[1] + m.dy], [0, 0]);
    assert.deepEqual(total, [0, 0]);
    assert.deepEqual(await host.argsOf("end_drag"), [{}]);
  });

  test("the pointer is captured, so a release outside the window still ends the drag", async () => {
    host = await openCapsule();
    await countClicks("time");
    await host.clearCalls();
    const { mouse } = host.page;
    await mouse.move(170, 30);
    await mouse.down();
    await mouse.move(200, 30);
    assert.equal(await host.page.evaluate(() => document.getElementById("capsulon-capsule").hasPointerCapture(1)), true);
    await mouse.move(-40, 300);
    await mouse.up();
    assert.deepEqual(await host.argsOf("end_drag"), [{}]);
    assert.equal(await clicks(), 0, "the release after a drag is no click");
    await host.page.mouse.click(170, 30);
    assert.equal(await clicks(), 1, "the next click counts again");
  });

  test("only the primary button drags, and not from a view dot or the notice", async () => {
    // The notice stays up under the paused page clock (its 3 s timer waits).
    host = await openCapsule({ clockAt: START });
    await host.shell((s) => { s.hasMedia = true; s.updateViewDots(); });
    await host.fire("set-expand", true);
    // Measure and press only once the unfolding has finished moving things.
    const settled = () => host.page.waitForFunction(() => document.getAnimations().length === 0);
    await settled();
    await host.clearCalls();
    const { mouse } = host.page;
    await mouse.move(170, 30);
    await mouse.down({ button: "middle" });
    await mouse.move(200, 30);
    await mouse.up({ button: "middle" });
    const dot = await host.page.locator(".view-dot").first().boundingBox();
    await mouse.move(dot.x + 3, dot.y + 3);
    await mouse.down();
    await mouse.move(dot.x + 40, dot.y + 3);
    await mouse.up();
    await host.fire("show-notice", "提示");
    await settled();
    await mouse.move(170, 30);
    await mouse.down();
    await mouse.move(200, 30);
    await mouse.up();
    assert.deepEqual(await host.argsOf("start_drag"), []);
  });
});

describe("clicks", () => {
  test("a view's click toggle waits 250 ms; a double click toggles nothing and cycles", async () => {
    host = await openCapsule({ clockAt: START });
    await host.shell((s) => {
      window.__toggles = 0;
      s.onViewClick("lyric", () => s.singleClick(() => window.__toggles++));
      s.hasMedia = true;
      s.setView("lyric", false);
    });
    await host.page.click(CAPSULE);
    await host.page.clock.runFor(249);
    assert.equal(await host.page.evaluate(() => window.__toggles), 0);
    await host.page.clock.runFor(1);
    assert.equal(await host.page.evaluate(() => window.__toggles), 1);

    await host.page.dblclick(CAPSULE);
    await host.page.clock.runFor(1000);
    assert.equal(await host.page.evaluate(() => window.__toggles), 1);
    assert.equal(await host.shell((s) => s.currentView), "time");
  });
});

describe("minimise and restore", () => {
  test("the menu's minimise shrinks the capsule, shows the bar, then tells the native side; the bar restores it", async () => {
    host = await openCapsule({ clockAt: START });
    await host.clearCalls();
    await host.fire("context-menu-action", "minimize");
    assert.ok((await host.classesOf(CAPSULE)).includes("minimizing"));
    await host.page.clock.runFor(49);
    assert.deepEqual(await host.classesOf("body"), []);
    // The bar shows over the capsule shrinking and fading into it.
    await host.page.clock.runFor(1);
    assert.deepEqual(await host.classesOf("body"), ["handing-over"]);
    assert.equal(await host.page.evaluate(() => getComputedStyle(document.getElementById("collapsed-indicator")).display), "block");
    await host.page.clock.runFor(250);
    assert.deepEqual(await host.classesOf(CAPSULE), ["minimized"]);
    // The bar is drawn in the wide window before it narrows in one step: both are centred on
    // the same screen point, so something is on the screen on either side of the change.
    assert.deepEqual(await host.classesOf("body"), ["minimized"]);
    assert.equal(await host.page.evaluate(() => getComputedStyle(document.getElementById("collapsed-indicator")).display), "block");
    assert.deepEqual(await host.argsOf("set_minimized"), []);
    await host.page.clock.runFor(100);
    assert.deepEqual(await host.argsOf("set_minimized"), [{ minimized: true }]);
    await host.page.setViewportSize({ width: 70, height: 12 });

    await host.fire("context-menu-action", "minimize");
    await host.page.clock.runFor(1000);
    assert.deepEqual(await host.argsOf("set_minimized"), [{ minimized: true }], "already minimised");

    await host.page.click("#collapsed-indicator");
    // The window widens at once, and the bar stays on its screen point meanwhile: the native
    // side shows the narrow window's picture there until the page has drawn at the new size.
    assert.deepEqual(await host.classesOf("body"), ["handing-over"]);
    assert.equal(await host.page.evaluate(() => getComputedStyle(document.getElementById("collapsed-indicator")).display), "block");
    assert.deepEqual(await host.argsOf("set_minimized"), [{ minimized: true }, { minimized: false }]);
    // The capsule grows once its window is wide enough for it and no higher than the folded
    // capsule needs: the window comes back 84 px high, so that height is asked for first.
    assert.deepEqual(await host.classesOf(CAPSULE), ["minimized"]);
    await host.page.setViewportSize({ width: 340, height: 84 });
    const asked = async () => (await host.argsOf("sync_window_height")).filter((a) => a.height === 60).length;
    await host.until(() => window.__fakeHost.calls("sync_window_height").some((c) => c.args.height === 60));
    const first = await asked();
    // Asked again while the window keeps its height (the native side may still be stepping it).
    await host.page.clock.runFor(100);
    assert.ok((await asked()) > first, "asked again");
    await host.nextRender();
    assert.deepEqual(await host.classesOf(CAPSULE), ["minimized"]);
    // Back on the same screen point in the widened window.
    assert.deepEqual(await host.classesOf("body"), ["handing-over"]);
    await host.page.setViewportSize({ width: 340, height: 60 });
    await host.until(() => document.getElementById("capsulon-capsule").className === "expanding");
    // The bar stays over the capsule's first, faint frames, then goes.
    assert.equal(await host.page.evaluate(() => getComputedStyle(document.getElementById("collapsed-indicator")).display), "block");
    await host.page.clock.runFor(250);
    assert.deepEqual(await host.classesOf("body"), []);
    assert.equal(await host.page.evaluate(() => getComputedStyle(document.getElementById("collapsed-indicator")).display), "none");
    await host.page.clock.runFor(150);
    assert.deepEqual(await host.classesOf(CAPSULE), []);
    await host.page.click("#collapsed-indicator", { force: true }).catch(() => {});
    assert.equal((await host.argsOf("set_minimized")).length, 2, "restoring twice sends nothing");
  });

  test("while minimised the shrinking capsule sends no height; restoring syncs the folded height", async () => {
    host = await openCapsule({ clockAt: START });
    await host.waitForCall("sync_window_height");
    await host.clearCalls();
    await host.fire("context-menu-action", "minimize");
    await host.page.clock.runFor(300);
    await host.until(() => document.getElementById("capsulon-capsule").getBoundingClientRect().height === 0);
    await host.nextRender();
    assert.deepEqual(await host.argsOf("sync_window_height"), []);
    // The window never narrows here: the bar shows all the same.
    assert.deepEqual(await host.classesOf("body"), ["minimized"]);
    await host.page.click("#collapsed-indicator");
    const calls = await host.until(() => window.__fakeHost.calls("sync_window_height").some((c) => c.args.height === 60));
    assert.ok(calls);
  });

  test("the menu's settings item opens the settings window after 100 ms", async () => {
    host = await openCapsule({ clockAt: START });
    await host.fire("context-menu-action", "settings");
    await host.page.clock.runFor(99);
    assert.deepEqual(await host.argsOf("open_settings"), []);
    await host.page.clock.runFor(1);
    assert.deepEqual(await host.argsOf("open_settings"), [{}]);
  });
});

describe("height sync", () => {
  const heights = async () => (await host.argsOf("sync_window_height")).map((a) => a.height);

  test("the window grows to the unfolded height before the capsule grows and shrinks only once it has folded", async () => {
    host = await openCapsule();
    await host.waitForCall("sync_window_height");
    await host.clearCalls();
    // Each size change is held at its start and moved through its course by hand: how many
    // frames a busy machine draws in its 0.35 s decides nothing then.
    const fireHeld = (expand) =>
      host.page.evaluate((e) => {
        window.__fakeHost.fire("set-expand", e);
        const transitions = document.getElementById("capsulon-capsule").getAnimations();
        for (const transition of transitions) transition.pause();
        return transitions.map((t) => t.transitionProperty).includes("height");
      }, expand);
    const stepTo = (fraction) =>
      host.page.evaluate((f) => {
        const capsule = document.getElementById("capsulon-capsule");
        for (const transition of capsule.getAnimations()) {
          if (f >= 1) transition.finish();
          else transition.currentTime = f * transition.effect.getComputedTiming().duration;
        }
        return capsule.getBoundingClientRect().height;
      }, fraction);

    assert.equal(await fireHeld(true), true);
    // Asked for before the capsule has grown at all.
    await host.until(() => window.__fakeHost.calls("sync_window_height").at(-1)?.args.height === 84);
    for (const part of [0.1, 0.3, 0.6, 1]) {
      await stepTo(part);
      await host.nextRender();
    }
    const up = await heights();
    assert.ok(up.length > 0 && up.every((h) => h === 84), `requests while unfolding: ${up}`);

    await host.clearCalls();
    assert.equal(await fireHeld(false), true);
    const shrinking = [];
    for (const part of [0.1, 0.3, 0.6]) {
      shrinking.push(await stepTo(part));
      await host.nextRender();
    }
    // Nothing lower while the capsule shrinks: a step of it would cut the one drawn a frame before.
    const held = await heights();
    assert.ok(held.every((h) => h === 84), `capsule: ${shrinking}; requests while folding: ${held}`);
    assert.ok(shrinking.every((h, i) => h < 74 && (i === 0 || h < shrinking[i - 1])), `capsule: ${shrinking}`);
    await stepTo(1);
    await host.until(() => window.__fakeHost.calls("sync_window_height").at(-1)?.args.height === 60);
  });

  test("a panel toggle's suppression holds the requests off for its window; a newer window extends it", async () => {
    host = await openCapsule({ clockAt: START });
    await host.waitForCall("sync_window_height");
    await host.shell((s) => s.suppressHeightSync(400));
    await host.clearCalls();
    await host.fire("set-expand", true);
    await host.until(() => document.getElementById("capsulon-capsule").getBoundingClientRect().height === 74);
    await host.nextRender();
    assert.deepEqual(await heights(), []);

    await host.page.clock.runFor(200);
    await host.shell((s) => s.suppressHeightSync(500));
    await host.page.clock.runFor(200);
    assert.equal(await host.shell((s) => s.heightSyncSuppressed), true, "the first window's end does not lift the second");
    await host.page.clock.runFor(300);
    assert.equal(await host.shell((s) => s.heightSyncSuppressed), false);

    await host.fire("set-expand", false);
    await host.until(() => window.__fakeHost.calls("sync_window_height").at(-1)?.args.height === 60);
  });
});

describe("screenshots", () => {
  test("folded, unfolded and minimised", async () => {
    mkdirSync(artifacts, { recursive: true });
    host = await openCapsule({ clockAt: START });
    const wait = () => host.animationsDone();
    await wait();
    await host.page.screenshot({ path: path.join(artifacts, "capsule-folded.png"), omitBackground: true });
    await host.fire("set-expand", true);
    await wait();
    await host.page.screenshot({ path: path.join(artifacts, "capsule-unfolded.png"), omitBackground: true });
    await host.fire("show-notice", "已连接到 Wi-Fi: Capsulon-5G");
    await wait();
    await host.page.screenshot({ path: path.join(artifacts, "capsule-notice.png"), omitBackground: true });
    await host.close();

    // Minimised, the native window is 70 × 12 and shows only the bar.
    host = await openCapsule({ clockAt: START, viewport: { width: 70, height: 12 } });
    await host.fire("context-menu-action", "minimize");
    await host.page.clock.runFor(300);
    await wait();
    await host.page.screenshot({ path: path.join(artifacts, "capsule-minimised.png"), omitBackground: true });
    const bar = await host.page.locator("#collapsed-indicator").boundingBox();
    assert.deepEqual(bar, { x: 5, y: 5, width: 60, height: 4 });
  });
});
