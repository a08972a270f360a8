// Opens the capsule page for the AI panel tests: the AI service configured, a window large
// enough for the open panel, and helpers to open it and stream an answer.
import { openCapsule } from "./capsule-page.mjs";

export const AI_SETTINGS = Object.freeze({
  api_url: "http://127.0.0.1:9/v1",
  api_key: "sk-t...1234",
  model: "test-model",
  is_reasoning_model: false,
});

export async function openAiCapsule({ replies, clockAt, viewport = { width: 560, height: 600 }, showScrollbars } = {}) {
  const host = await openCapsule({
    replies: { ai_get_settings: AI_SETTINGS, ai_send_message: null, ai_stop_generation: null, ai_clear_history: null, ...replies },
    viewport,
    clockAt,
    showScrollbars,
  });
  await host.until(() => window.__fakeHost.listened().includes("ai-settings-changed"));
  return Object.assign(host, {
    // Switches to the agent view and opens the panel as a click on the capsule does.
    openPanel: async () => {
      await host.until(() => window.capsuleShell.aiEnabled);
      await host.shell((s) => s.setView("agent", false));
      await host.page.click("#capsulon-capsule");
      // Under a paused page clock the single-click timer runs only when told to.
      if (clockAt !== undefined) await host.page.clock.runFor(250);
      await host.until(() => document.getElementById("capsulon-capsule").classList.contains("agent-expanded"));
    },
    // Streams an answer as the native worker does, piece by piece; answer pieces are drawn
    // on the next frame, which this waits for.
    stream: async (pieces, event = "ai-token") => {
      for (const text of pieces) await host.fire(event, { text });
      if (event !== "ai-token") return;
      // A slow render holds the next one back for as long as it took, which on a loaded
      // machine is many frames: wait until the answer no longer says more is on its way.
      const drawing = () => host.page.evaluate(() => document.querySelector("#agent-messages [aria-busy='true']") !== null);
      do await host.nextFrame();
      while (await drawing());
    },
    // Lets the page draw a frame (under a paused clock, by running it one frame on).
    nextFrame: () =>
      clockAt !== undefined
        ? host.page.clock.runFor(20)
        : host.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))),
    answerHtml: () =>
      host.page.evaluate(() => [...document.querySelectorAll("#agent-messages .agent-message.assistant .message-content")].map((e) => e.innerHTML)),
  });
}
