// The AI panel as the program's own WebKit draws it on a desktop with a compositor: the
// message list's thin scrollbar sits beside the messages, and the clear dialog blurs what
// lies under it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startDesktop, waitFor } from "./desktop.mjs";

let desktop;
let id;
const page = (script) => desktop.probe("main", script);

before(async () => {
  desktop = await startDesktop();
  // Nothing listens on the discard port: every message ends at once with an error bubble.
  await desktop.writeSettings({ ai_api_url: "http://127.0.0.1:9/v1", ai_api_key: "sk-e2e", ai_model: "e2e-model" });
  await desktop.x("xdotool", "mousemove", "960", "900");
  await desktop.startProbe();
  id = await waitFor(async () => (await desktop.windowsNamed("Capsulon"))[0], { what: "the capsule" });
  await waitFor(() => page("window.capsuleShell.aiEnabled === true"), { what: "the AI view to be offered" });
  await page(`(() => { window.capsuleShell.setView('agent', false);
    document.getElementById('capsulon-capsule').click(); return true; })()`);
  await waitFor(async () => (await desktop.geometry(id)).width === 520, { what: "the open panel's window" });
  for (let i = 1; i <= 7; i++) {
    await page(`(() => { document.getElementById('agent-input').value = '第 ${i} 条消息';
      document.getElementById('agent-send-btn').click(); return true; })()`);
    await waitFor(() => page(`document.querySelectorAll('#agent-messages .agent-message').length === ${2 * i}`), {
      what: `the answer to message ${i}`,
    });
  }
  await waitFor(() => page("document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity)"), {
    what: "the bubbles to settle",
  });
});

after(async () => {
  await desktop?.stop();
});

test("the message list scrolls with its thin 3 px bar beside the messages", async () => {
  const seen = await page(`(() => {
    const list = document.getElementById('agent-messages');
    const inner = list.getBoundingClientRect().left + list.clientLeft + list.clientWidth;
    const rights = [...list.querySelectorAll('.agent-message.user')].map((b) => b.getBoundingClientRect().right);
    return { scrolls: list.scrollHeight > list.clientHeight, bar: list.offsetWidth - list.clientWidth, inner, rightmost: Math.max(...rights) };
  })()`);
  const where = JSON.stringify(seen);
  assert.equal(seen.scrolls, true, where);
  assert.equal(seen.bar, 3, where);
  assert.ok(seen.rightmost <= seen.inner + 0.5, where);
});

// Brightness along one screen row, as the compositor shows it.
async function row(x, y, width) {
  const out = await desktop.x("import", "-window", "root", "-crop", `${width}x1+${x}+${y}`, "-depth", "8", "txt:-");
  return [...out.matchAll(/\((\d+),(\d+),(\d+)/g)].map(([, r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b);
}

// Pixels of a row well between its darkest and brightest: one or two where an edge is
// drawn sharp (antialiasing), many where it is blurred.
function inBetween(values) {
  const low = Math.min(...values);
  const high = Math.max(...values);
  const margin = (high - low) * 0.15;
  return { contrast: high - low, count: values.filter((v) => v > low + margin && v < high - margin).length };
}

test("the clear dialog's backdrop blurs the panel under it", async () => {
  const origin = await desktop.geometry(id);
  // The left edge of the last user bubble, at its middle: outside the dialog's box, which
  // sits in the middle of the panel.
  const edge = await page(`(() => {
    const bubbles = [...document.querySelectorAll('#agent-messages .agent-message.user')];
    const box = bubbles.at(-1).getBoundingClientRect();
    return { x: Math.round(box.left), y: Math.round(box.top + box.height / 2) };
  })()`);
  const strip = () => row(origin.x + edge.x - 12, origin.y + edge.y, 24);

  // The compositor may show the settled panel a little after the page settles.
  let sharp;
  const isSharp = () => sharp.contrast > 40 && sharp.count <= 2;
  await waitFor(async () => {
    sharp = inBetween(await strip());
    return isSharp();
  }, { what: "the bubble's edge drawn sharp" }).catch(() => {});
  assert.ok(isSharp(), `the bubble's edge before: ${JSON.stringify(sharp)}`);

  await page("document.getElementById('agent-clear-btn').click(), true");
  await waitFor(() => page("document.getElementById('agent-confirm-dialog').classList.contains('visible')"), {
    what: "the dialog",
  });
  await waitFor(() => page("document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity)"), {
    what: "the dialog to settle",
  });
  // The blurred frame reaches the screen a paint or two later.
  let blurred;
  const isBlurred = () => blurred.contrast > 5 && blurred.count >= 5;
  await waitFor(async () => {
    blurred = inBetween(await strip());
    return isBlurred();
  }, { what: "the bubble's edge blurred" }).catch(() => {});
  assert.ok(isBlurred(), `the bubble's edge under the backdrop: ${JSON.stringify(blurred)}`);
  await desktop.screenshot("ai-clear-dialog.png");
});
