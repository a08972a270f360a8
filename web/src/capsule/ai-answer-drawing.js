// Draws a streamed answer into its content element. The answer is drawn in two parts:
// finished blocks, rendered once and kept as they are, and the open part after them, rendered
// again as pieces arrive, so the work per piece stays with the last block however long the
// answer grows. Pieces arrive faster than the page can draw: the answer is rendered at most
// once a frame, and after a render that took d ms the next waits d ms, so input (the stop
// button) always gets its turn.
import { finishedLength } from "./ai-answer-blocks.js";
import { scrollToEnd } from "./ai-bubbles.js";
import { decorateCodeBlocks } from "./ai-code.js";
import { linkDefinitions, renderAnswerMarkdown } from "./ai-markdown.js";

// Finished blocks are drawn a few kilobytes at a time, and a frame stops taking more after
// this long, so a long stretch that arrived at once never holds the page for long.
const FINISHED_CHUNK = 8192;
const RENDER_BUDGET_MS = 12;
// An ended answer is shown whole at once, unless so much of it is undrawn that this would
// hold the page (a service that flooded it): then the rest follows frame by frame.
const DRAWN_AT_ONCE = 65536;

export function createAnswerDrawing(content) {
  let text = "";
  let finished = 0; // how much of text the finished blocks hold
  let openNodes = []; // the open part's nodes in the content element
  // Link definitions ("[r]: https://…") hold for the whole answer, so every part is rendered
  // with all of them; one that arrives late has the answer drawn again from its start.
  let links = {};
  let linksKey = "{}";
  let linksScanned = 0; // how much of text was looked through for definitions
  let frame = 0;
  let allowedAt = 0;

  // Appends the rendered part to the answer and returns the nodes it added.
  function appendRendered(part) {
    const holder = document.createElement("div");
    holder.innerHTML = renderAnswerMarkdown(part, links);
    decorateCodeBlocks(holder);
    const nodes = [...holder.childNodes];
    content.append(...nodes);
    return nodes;
  }

  // Takes in the link definitions of what arrived since the last look; when they change,
  // what was drawn is dropped, to be drawn again with them.
  function updateLinks() {
    // Only new text that can hold a definition makes the whole answer be read again.
    const from = text.lastIndexOf("\n", linksScanned - 1) + 1;
    linksScanned = text.length;
    if (!text.includes("]:", from)) return;
    const seen = linkDefinitions(text);
    const key = JSON.stringify(seen);
    if (key === linksKey) return;
    links = seen;
    linksKey = key;
    content.replaceChildren();
    finished = 0;
    openNodes = [];
  }

  function cancel() {
    cancelAnimationFrame(frame);
    frame = 0;
  }

  // Draws what arrived; with `everything`, all of it now, else within the frame's budget,
  // and then a frame follows for the rest.
  function render(everything = false) {
    cancel();
    const started = performance.now();
    updateLinks();
    for (const node of openNodes) node.remove();
    openNodes = [];
    let behind = false;
    for (;;) {
      const open = text.slice(finished);
      const length = finishedLength(open, everything ? Infinity : FINISHED_CHUNK);
      if (length === 0) break;
      appendRendered(open.slice(0, length));
      finished += length;
      // A small rest is drawn in the same frame.
      behind = !everything && performance.now() - started > RENDER_BUDGET_MS && text.length - finished > FINISHED_CHUNK;
      if (behind) break;
    }
    if (!behind) {
      openNodes = appendRendered(text.slice(finished));
      content.removeAttribute("aria-busy");
    }
    scrollToEnd();
    const ended = performance.now();
    allowedAt = ended + (ended - started);
    if (behind) schedule();
  }

  function schedule() {
    if (frame) return;
    // Assistive tools (and anyone waiting for the drawn answer) know more text is on its way.
    content.setAttribute("aria-busy", "true");
    const onFrame = (now) => {
      if (now < allowedAt) frame = requestAnimationFrame(onFrame);
      else render();
    };
    frame = requestAnimationFrame(onFrame);
  }

  return {
    content,
    add(piece) {
      text += piece;
      schedule();
    },
    // The answer ended: what arrived is shown, now or frame by frame.
    finish() {
      if (frame && text.length - finished <= DRAWN_AT_ONCE) render(true);
    },
    cancel,
  };
}
