// A chat service that floods the AI panel with small answer pieces: the program hands them
// to the page in batches, so the page keeps answering and the stop button stops the answer.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { sleep, startDesktop, waitFor } from "./desktop.mjs";
import { startFloodingService } from "./flooding_service.mjs";

// Limits far above what a page that is handed batches needs, and far below what the page
// needs to work through one script per piece (minutes for these two megabytes).
const ANSWER_LIMIT_MS = 15000;

let desktop;
let service;
const page = (script) => desktop.probe("main", script);

// The page's answer to a probe, or a failure once the limit has passed.
async function answersWithin(script, limit, what) {
  const started = Date.now();
  const result = await Promise.race([
    page(script),
    new Promise((_, reject) => setTimeout(() => reject(new Error(`the page did not answer ${what} within ${limit} ms`)), limit)),
  ]);
  return { result, ms: Date.now() - started };
}

before(async () => {
  service = await startFloodingService();
  desktop = await startDesktop();
  await desktop.writeSettings({ ai_api_url: `${service.origin}/v1`, ai_api_key: "sk-flood", ai_model: "flood-model" });
  await desktop.startProbe();
  await desktop.openAiPanel();
});

after(async () => {
  await desktop?.stop();
  await service?.close();
});

test("a flood of answer pieces leaves the page answering and the stop button working", async () => {
  await page(`(() => { document.getElementById('agent-input').value = '说吧';
    document.getElementById('agent-send-btn').click(); return true; })()`);
  await waitFor(() => service.state.flooded, { timeout: 60000, what: "the service to send its flood" });

  // Right after the flood, and again a moment later: the page is not buried under it.
  for (let i = 0; i < 3; i += 1) {
    await answersWithin("document.readyState", ANSWER_LIMIT_MS, "during the flood");
  }
  // Sent is not yet arrived: on a slow machine the first pieces reach the page a while later.
  // Every look must still be answered in time.
  const answerLength = async () =>
    (
      await answersWithin(
        "document.querySelector('#agent-messages > .agent-message.assistant:last-child .message-content')?.textContent.length ?? 0",
        ANSWER_LIMIT_MS,
        "with the answer's length",
      )
    ).result;
  const deadline = Date.now() + 60000;
  let shown = await answerLength();
  while (shown === 0 && Date.now() < deadline) {
    await sleep(100);
    shown = await answerLength();
  }
  assert.ok(shown > 0, "the answer is being shown");

  await answersWithin("document.getElementById('agent-stop-btn').click(), true", ANSWER_LIMIT_MS, "to the stop click");
  await waitFor(
    async () => ["已停止", "就绪"].includes(await page("document.getElementById('agent-status-label').textContent")),
    { timeout: ANSWER_LIMIT_MS, what: "the stop to take effect" },
  );
  await waitFor(() => service.state.closed, { timeout: ANSWER_LIMIT_MS, what: "the program to hang up" });
});
