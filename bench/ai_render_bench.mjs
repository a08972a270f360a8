// How fast the capsule page's AI panel keeps up with a streamed answer: a code block of one
// 10 KB line, sent in small pieces the way a chat service streams it (all pieces within
// 2.5 s), into the built page in headless Chromium with the fake host of the page tests.
//
//   node bench/ai_render_bench.mjs                 # pages built from web/
//   CAPSULON_WEB_DIST=build/web-dist node bench/ai_render_bench.mjs
//   node bench/ai_render_bench.mjs --bytes 20000 --piece 4 --stream-ms 2500 --fence js
//   node bench/ai_render_bench.mjs --answer long --bytes 300000 --piece 16 --stream-ms 20000
//
// --answer long streams a long Markdown answer instead: sections of a heading, two paragraphs
// (one with an inline formula), a table of eight rows and, in ten sections of eleven, a code
// block of 24 lines, until it holds --bytes characters (300,000: about 100 code blocks and 110
// tables), ending with a paragraph that marks its end.
//
// The pieces come from a worker thread on a fixed schedule, so they queue up in the page
// like events from the program do when the page falls behind. Printed figures:
// - last piece → fully shown: from the moment the last piece was sent until a frame shows
//   the whole answer;
// - longest stall: the longest time the page's main thread could not start a frame while
//   the answer streamed and rendered; a click on the stop button waits that long at worst.
import { parseArgs } from "node:util";
import { startPage } from "../tests/web/harness.mjs";

const { values: options } = parseArgs({
  options: {
    bytes: { type: "string", default: "10240" },
    piece: { type: "string", default: "4" },
    "stream-ms": { type: "string", default: "2500" },
    fence: { type: "string", default: "" }, // the code block's language, "" to leave it unnamed
    answer: { type: "string", default: "line" }, // "line": one code line; "long": many blocks
    "give-up-s": { type: "string", default: "900" },
  },
});

const settings = { api_url: "http://127.0.0.1:9/v1", api_key: "sk-t...1234", model: "bench-model", is_reasoning_model: false };
const host = await startPage("index.html", {
  replies: { get_settings: {}, get_weather: { desc: "晴", temp: 21, city: "" }, ai_get_settings: settings },
  viewport: { width: 560, height: 600 },
});

try {
  const { page } = host;
  await page.waitForFunction(() => window.capsuleShell?.aiEnabled === true);
  await page.evaluate(() => window.capsuleShell.setView("agent", false));
  await page.click("#capsulon-capsule");
  await page.waitForFunction(() => document.getElementById("capsulon-capsule").classList.contains("agent-expanded"));

  const result = await page.evaluate(
    async ({ bytes, piece, streamMs, fence, giveUpMs, kind }) => {
      const unit = "const value = compute(alpha, beta) * 42 + offset; ";
      const line = unit.repeat(Math.ceil(bytes / unit.length)).slice(0, bytes);
      const END = "答案到此结束。";
      const longAnswer = () => {
        const parts = [];
        let length = 0;
        const sentence = "这一段说明了计算的步骤和注意事项，并给出一个可以直接运行的例子。 ";
        const code = (i) => Array.from({ length: 20 }, (_, l) => `  total += step(values[${l}], ${i}) * factor; // line ${l}`).join("\n");
        for (let i = 0; length < bytes; i++) {
          const rows = Array.from({ length: 8 }, (_, r) => `| ${i}.${r} | 值 ${r * i} | 说明文字 ${r} |`).join("\n");
          let section = `## 第 ${i} 节\n\n第 ${i} 件事，公式 $x_${i}^2 + y = ${i}$ 和 **粗体**、\`代码\`。${sentence.repeat(8)}\n\n${sentence.repeat(10)}\n\n`;
          section += `| 编号 | 值 | 说明 |\n|---|---|---|\n${rows}\n\n`;
          if (i % 11 !== 10) section += "```" + (fence || "js") + `\nfunction part${i}(values, factor) {\n  let total = 0;\n${code(i)}\n  return total;\n}\n` + "```\n\n";
          parts.push(section);
          length += section.length;
        }
        return parts.join("") + END;
      };
      const answer = kind === "long" ? longAnswer() : "```" + fence + "\n" + line + "\n```";
      const pieces = [];
      for (let i = 0; i < answer.length; i += piece) pieces.push(answer.slice(i, i + piece));

      // The producer: piece i is due at i × streamMs / count; everything due is sent at once.
      const producer = `onmessage = ({ data: { pieces, streamMs } }) => {
        const start = Date.now();
        let next = 0;
        const tick = () => {
          const due = Math.min(pieces.length, Math.floor(((Date.now() - start) / streamMs) * pieces.length) + 1);
          for (; next < due; next++) postMessage({ text: pieces[next] });
          if (next < pieces.length) setTimeout(tick, 1);
          else postMessage({ done: Date.now() });
        };
        tick();
      };`;
      const worker = new Worker(URL.createObjectURL(new Blob([producer], { type: "text/javascript" })));
      const shown = () => {
        const content = document.querySelector("#agent-messages .agent-message.assistant .message-content");
        if (kind === "long") return content?.lastElementChild?.textContent === END;
        const code = content?.querySelector("pre code");
        return code != null && code.textContent === `${line}\n`;
      };

      return new Promise((resolve) => {
        let lastPieceAt = 0;
        let lastFrame = performance.now();
        let longestStall = 0;
        let frames = 0;
        const frame = () => {
          const now = performance.now();
          longestStall = Math.max(longestStall, now - lastFrame);
          lastFrame = now;
          frames++;
          const waited = Date.now() - lastPieceAt;
          if (lastPieceAt && (shown() || waited > giveUpMs)) {
            worker.terminate();
            const content = document.querySelector("#agent-messages .agent-message.assistant .message-content");
            resolve({
              pieces: pieces.length,
              characters: answer.length,
              codeBlocks: content.querySelectorAll("pre").length,
              tables: content.querySelectorAll("table").length,
              shownAfterMs: waited > giveUpMs ? null : waited,
              longestStall,
              frames,
            });
            return;
          }
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
        worker.onmessage = ({ data }) => {
          if (data.done) {
            lastPieceAt = data.done;
            // The program reports the end of the answer right after its last piece.
            window.__fakeHost.fire("ai-status", { status: "completed" });
            return;
          }
          window.__fakeHost.fire("ai-token", { text: data.text });
        };
        worker.postMessage({ pieces, streamMs });
      });
    },
    {
      bytes: Number(options.bytes),
      piece: Number(options.piece),
      streamMs: Number(options["stream-ms"]),
      fence: options.fence,
      kind: options.answer,
      giveUpMs: Number(options["give-up-s"]) * 1000,
    },
  );

  const fenceName = options.fence === "" ? "no language" : options.fence;
  if (options.answer === "long") {
    console.log(`answer: ${result.characters} characters of Markdown (${result.codeBlocks} code blocks, ${result.tables} tables), ${result.pieces} pieces of ${options.piece} characters within ${options["stream-ms"]} ms`);
  } else {
    console.log(`answer: one ${options.bytes}-byte line in a code block (${fenceName}), ${result.pieces} pieces of ${options.piece} characters within ${options["stream-ms"]} ms`);
  }
  console.log(`last piece → fully shown: ${result.shownAfterMs === null ? `not within ${options["give-up-s"]} s` : `${result.shownAfterMs} ms`}`);
  console.log(`longest stall of the page: ${Math.round(result.longestStall)} ms (${result.frames} frames)`);
} finally {
  await host.close();
}
