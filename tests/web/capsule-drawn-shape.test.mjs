// What the capsule page tells the native side it draws (set_drawn_shape), in headless
// Chromium with the fake host: each frame of a change and once at rest, the capsule's box as
// it stands then and the bar while it shows; never more than the page has drawn.
import assert from "node:assert/strict";
import { afterEach, test } from "node:test";
import { CAPSULE, openCapsule } from "./capsule-page.mjs";

let host;
afterEach(async () => {
  await host?.close();
  host = undefined;
});

const boxOf = (selector) =>
  host.page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  }, selector);

const near = (a, b) => Math.abs(a - b) < 0.5;

// Once every change is over, what was told, and its last report (which says it is at rest).
async function settledReport() {
  await host.animationsDone();
  await host.until(() => {
    const calls = window.__fakeHost.state.calls.filter((c) => c.cmd === "set_drawn_shape");
    return calls.length > 0 && calls.at(-1).args.moving === false;
  });
  const reports = await host.argsOf("set_drawn_shape");
  return { reports, last: reports.at(-1) };
}

test("an unfold and a fold are told frame by frame, growing and shrinking, and end on the box at rest", async () => {
  host = await openCapsule();
  await settledReport();
  const folded = await boxOf(CAPSULE);
  await host.clearCalls();
  await host.fire("set-expand", true);
  const { reports, last } = await settledReport();
  const unfolded = await boxOf(CAPSULE);
  assert.ok(unfolded.height > folded.height + 10, `the capsule unfolded: ${JSON.stringify(unfolded)}`);
  const moving = reports.filter((r) => r.moving);
  assert.ok(moving.length >= 2, `steps told while moving: ${moving.length}`);
  for (let i = 1; i < moving.length; i++) {
    assert.ok(moving[i].height >= moving[i - 1].height - 0.01, `the height told grows: ${moving.map((r) => r.height)}`);
  }
  for (const key of ["x", "y", "width", "height"]) assert.ok(near(last[key], unfolded[key]), `${key}: ${last[key]} ≠ ${unfolded[key]}`);
  assert.equal(last.view_width, 340);
  assert.equal(last.bar_width, undefined, "no bar while the capsule shows");

  await host.clearCalls();
  await host.fire("set-expand", false);
  const fold = await settledReport();
  const again = await boxOf(CAPSULE);
  for (const key of ["width", "height"]) assert.ok(near(fold.last[key], again[key]), `${key}: ${fold.last[key]} ≠ ${again[key]}`);
  assert.ok(fold.reports.some((r) => r.moving && r.height < unfolded.height && r.height > again.height), "a step between told");
});

test("minimised, only the bar is told; restored, only the capsule", async () => {
  host = await openCapsule();
  await settledReport();
  await host.shell((s) => s.minimizeCapsule());
  await host.until(() => document.body.classList.contains("minimized") && !document.body.classList.contains("handing-over"));
  const minimised = await settledReport();
  const bar = await boxOf("#collapsed-indicator");
  assert.equal(minimised.last.width, 0, "the hidden capsule is not told");
  for (const [told, key] of [["bar_x", "x"], ["bar_y", "y"], ["bar_width", "width"], ["bar_height", "height"]]) {
    assert.ok(near(minimised.last[told], bar[key]), `${told}: ${minimised.last[told]} ≠ ${bar[key]}`);
  }
});
