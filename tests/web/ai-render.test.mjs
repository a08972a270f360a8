// AI answers as the capsule page renders them, in headless Chromium with the fake host:
// Markdown, highlighted code, KaTeX formulas, hostile answers that must stay inert, and
// answers streamed faster than the page draws.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, beforeEach, describe, test } from "node:test";
import { assertInert, hostileAnswer, inspectAnswer } from "./ai-hostile.mjs";
import { openAiCapsule } from "./ai-page.mjs";

let host;
before(async () => {
  host = await openAiCapsule();
  await host.openPanel();
});
after(async () => {
  await host?.close();
});
// Each test renders its own answer in a fresh bubble.
beforeEach(async () => {
  await host.fire("ai-status", { status: "completed" });
  await host.page.evaluate(() => document.getElementById("agent-messages").replaceChildren());
});

// A server that only writes down what it was asked for: the addresses hostile answers name.
async function startRecordingServer() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    response.writeHead(200, { "Content-Type": "image/png" });
    response.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    requests,
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

// The content element of the only answer bubble.
const CONTENT = "#agent-messages .agent-message.assistant .message-content";
const inContent = (fn) => host.page.$eval(CONTENT, fn);

describe("answer rendering", () => {
  test("streamed pieces render as one Markdown answer with a highlighted block and formulas", async () => {
    await host.stream([
      "## 标题\n\n行内公式 $a^2 + b^",
      "2 = c^2$ 和\n\n$$\\frac{1}{2}$$\n\n```py",
      "thon\ndef f(x):\n    return 42  # 注释\n```\n\n",
      "**粗体**、*斜体*、`code`\n第二行",
    ]);
    const shape = await inContent((content) => ({
      heading: content.querySelector("h2")?.textContent,
      codeClasses: [...content.querySelector("pre code").classList],
      keyword: content.querySelector("pre code .hljs-keyword")?.textContent,
      number: content.querySelector("pre code .hljs-number")?.textContent,
      comment: content.querySelector("pre code .hljs-comment")?.textContent,
      copyButtons: [...content.querySelectorAll("pre .code-copy-btn")].map((b) => b.textContent),
      inlineMath: [...content.querySelectorAll(".katex")].filter((k) => !k.closest(".katex-display")).length,
      displayMath: content.querySelectorAll(".katex-display .katex").length,
      fraction: content.querySelectorAll(".katex-display .mfrac").length,
      leftovers: content.textContent.includes("MATH_BLOCK") || content.textContent.includes("$"),
      strong: content.querySelector("strong")?.textContent,
      em: content.querySelector("em")?.textContent,
      codeSpan: content.querySelector(":not(pre) > code")?.textContent,
      // gfm breaks: the single line break became a <br>.
      breaks: content.querySelectorAll("p br").length,
    }));
    assert.deepEqual(shape, {
      heading: "标题",
      codeClasses: ["language-python", "hljs"],
      keyword: "def",
      number: "42",
      comment: "# 注释",
      copyButtons: ["复制"],
      inlineMath: 1,
      displayMath: 1,
      fraction: 1,
      leftovers: false,
      strong: "粗体",
      em: "斜体",
      codeSpan: "code",
      breaks: 1,
    });
    // One bubble for the whole answer, its content created with the fade class.
    assert.equal(await host.page.$$eval(".agent-message.assistant", (b) => b.length), 1);
    assert.ok((await inContent((c) => [...c.classList])).includes("token-fade"));
  });

  test("table cells break between words only while columns have room; a table too wide scrolls inside the answer", async () => {
    const explanation = "这一列的说明文字相当长，会占据大部分的宽度，用来看看表格怎样在各列之间分配宽度。".repeat(3);
    const token = "x".repeat(160);
    await host.stream([
      `| 名称 | 数值 | 说明 |\n|---|---|---|\n| gamma | 333 | ${explanation} |\n| alpha | 1 | 小 |\n\n`,
      `| 地址 |\n|---|\n| https://example.com/${token} |\n`,
    ]);
    const seen = await inContent((content) => {
      // The number of lines a cell's text is drawn on.
      const lines = (cell) => {
        const range = document.createRange();
        range.selectNodeContents(cell);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      };
      const [table, wide] = content.querySelectorAll("table");
      const cells = [...table.querySelectorAll("th, td")];
      const bubble = content.getBoundingClientRect();
      const widest = wide.getBoundingClientRect();
      return {
        lines: Object.fromEntries(cells.map((c) => [c.textContent.slice(0, 6), lines(c)])),
        inside: table.getBoundingClientRect().right <= bubble.right + 0.5 && widest.right <= bubble.right + 0.5,
        wideScrolls: wide.scrollWidth > wide.clientWidth,
      };
    });
    const where = JSON.stringify(seen);
    for (const word of ["名称", "数值", "说明", "gamma", "333", "alpha", "1", "小"]) assert.equal(seen.lines[word], 1, `${word}: ${where}`);
    assert.ok(seen.lines[explanation.slice(0, 6)] > 1, where);
    assert.equal(seen.inside, true, where);
    assert.equal(seen.wideScrolls, true, where);
  });

  test("exactly the twenty highlighter names are known", async () => {
    const known = ["javascript", "js", "typescript", "ts", "python", "py", "css", "html", "xml", "json",
      "bash", "sh", "rust", "rs", "java", "cpp", "c", "sql", "markdown", "md"];
    // Aliases the library's own grammars carry, and languages not bundled.
    const unknown = ["jsx", "mjs", "tsx", "zsh", "cc", "hpp", "svg", "jsonc", "mkd", "go", "ruby"];
    const names = [...known, ...unknown];
    await host.stream([names.map((n) => `\`\`\`${n}\nx = 1\n\`\`\`\n`).join("\n")]);
    const highlighted = await host.page.$$eval(`${CONTENT} pre code`, (codes) => codes.map((c) => c.dataset.highlighted === "yes"));
    assert.deepEqual(highlighted, names.map((n) => known.includes(n)));
  });

  test("formulas: each delimiter, the shortest match, code spans, and a bad formula", async () => {
    const cases = [
      // [answer, inline count, display count, text expected outside the formulas]
      ["价格 $5 和 $10 元", 1, 0, "价格 10 元"],
      ["\\(x\\) 与 \\[y\\]", 1, 1, "与"],
      ["$$a$$ 和 $$b$$", 0, 2, "和"],
      ["`$x$` 在代码里", 1, 0, "在代码里"],
      ["$$\nx\n$$", 0, 1, ""],
      ["没有 $ 公式", 0, 0, "没有 $ 公式"],
      ["$$$ 三个", 0, 0, "$$$ 三个"],
    ];
    for (const [answer, inline, display, rest] of cases) {
      await host.fire("ai-status", { status: "completed" });
      await host.page.evaluate(() => document.getElementById("agent-messages").replaceChildren());
      await host.stream([answer]);
      const seen = await inContent((content) => {
        const copy = content.cloneNode(true);
        const inlineCount = [...copy.querySelectorAll(".katex")].filter((k) => !k.closest(".katex-display")).length;
        const displayCount = copy.querySelectorAll(".katex-display").length;
        copy.querySelectorAll(".katex, .katex-display").forEach((k) => k.remove());
        return [inlineCount, displayCount, copy.textContent.trim()];
      });
      assert.deepEqual(seen, [inline, display, rest], answer);
    }
  });

  test("formulas KaTeX rejects show in the error colour and the rest still renders", async () => {
    await host.stream(["前 $\\frac{1}$ 中 $\\notacommand$ 后 **完**"]);
    const seen = await inContent((content) => ({
      // A parse error replaces the whole formula; an unknown command is coloured inside it.
      parseError: [...content.querySelectorAll(".katex-error")].map((e) => [e.textContent, e.style.color]),
      unknown: [...content.querySelectorAll(".katex-html .mord.text")].map((e) => [e.textContent, e.style.color]),
      strong: content.querySelector("strong")?.textContent,
    }));
    assert.deepEqual(seen, {
      parseError: [["\\frac{1}", "rgb(204, 0, 0)"]],
      unknown: [["\\notacommand", "rgb(204, 0, 0)"]],
      strong: "完",
    });
  });

  test("the copy button copies the code's text and confirms for 1.5 s", async () => {
    await host.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: host.origin });
    await host.stream(["```js\nconst a = 1;\n```"]);
    await host.page.hover(`${CONTENT} pre`);
    await host.clearCalls();
    await host.page.click(`${CONTENT} .code-copy-btn`);
    await host.until(() => document.querySelector(".code-copy-btn").textContent === "✓ 已复制");
    assert.ok((await host.classesOf(`${CONTENT} .code-copy-btn`)).includes("copied"));
    assert.equal(await host.page.evaluate(() => navigator.clipboard.readText()), "const a = 1;\n");
    // The click stays on the button: the panel does not toggle.
    assert.deepEqual(await host.argsOf("set_agent_expanded"), []);
    await host.until(() => document.querySelector(".code-copy-btn").textContent === "复制");
    assert.ok(!(await host.classesOf(`${CONTENT} .code-copy-btn`)).includes("copied"));
  });
});

describe("hostile answers", () => {
  test("nothing in the answer runs, and nothing it names is fetched; images become links", async () => {
    const recorder = await startRecordingServer();
    const pageRequests = [];
    const onRequest = (request) => pageRequests.push(request.url());
    host.page.on("request", onRequest);
    try {
      await host.stream([hostileAnswer(recorder.origin)]);
      await host.page.waitForTimeout(500); // time for a handler to run or a load to start, if one got in
      assertInert(await inContent(inspectAnswer), recorder.origin);
      assert.deepEqual(recorder.requests, []);
      assert.deepEqual(pageRequests.filter((url) => !url.startsWith(host.origin)), []);
    } finally {
      host.page.off("request", onRequest);
      await recorder.close();
    }
  });
});

describe("streaming faster than the page draws", () => {
  // Fires every piece within one task, as pieces queued behind a busy page arrive, and
  // returns the answer's markup right after them and once it is drawn. A slow render holds
  // the next one back for as long as it took, which on a loaded machine is many frames.
  const streamInOneTask = (pieces, thenComplete = false) =>
    host.page.evaluate(async ([all, complete]) => {
      const content = () => document.querySelector("#agent-messages .agent-message.assistant:last-child .message-content");
      for (const text of all) window.__fakeHost.fire("ai-token", { text });
      if (complete) window.__fakeHost.fire("ai-status", { status: "completed" });
      const right = content().innerHTML;
      const drawing = () => document.querySelector("#agent-messages [aria-busy='true']") !== null;
      const deadline = Date.now() + 30000;
      do await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      while (drawing() && Date.now() < deadline);
      return { right, later: content().innerHTML };
    }, [pieces, thenComplete]);

  const ANSWER = "## 标题\n\n文字 $x^2$ 与 **粗体**\n\n```js\nconst a = [1, 2, 3].map((n) => n * 2);\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
  const split = (text, size) => Array.from({ length: Math.ceil(text.length / size) }, (_, i) => text.slice(i * size, (i + 1) * size));

  test("pieces in one task are drawn once, on the next frame, exactly as the whole answer", async () => {
    const whole = await streamInOneTask([ANSWER], true);
    await host.fire("ai-status", { status: "completed" });
    const pieced = await streamInOneTask(split(ANSWER, 3));
    assert.equal(pieced.right, "", "nothing drawn while the pieces keep coming");
    assert.equal(pieced.later, whole.later);
    assert.ok(whole.later.includes("<h2>标题</h2>") && whole.later.includes("code-copy-btn"));
  });

  test("the end of the answer shows everything at once, without waiting for a frame", async () => {
    const ended = await streamInOneTask(split(ANSWER, 5), true);
    assert.ok(ended.right.includes("<h2>标题</h2>") && ended.right.includes("<table>"), ended.right);
    assert.equal(ended.right, ended.later);
  });

  test("an ended answer too long to draw at once ends at once, and its rest follows frame by frame", async () => {
    // 180 KB that arrived faster than the page drew any of it, as from a flooding service.
    const text = Array.from({ length: 4000 }, (_, i) => `第${i}段 ${"x".repeat(38)}`).join("");
    const seen = await host.page.evaluate(async (all) => {
      window.__fakeHost.fire("ai-token", { text: all });
      window.__fakeHost.fire("ai-status", { status: "completed" });
      const content = document.querySelector("#agent-messages .agent-message.assistant:last-child .message-content");
      const atEnd = { busy: content.getAttribute("aria-busy"), label: document.getElementById("agent-status-label").textContent };
      const deadline = Date.now() + 30000;
      do await new Promise((resolve) => requestAnimationFrame(resolve));
      while (content.getAttribute("aria-busy") === "true" && Date.now() < deadline);
      return { ...atEnd, busyLater: content.getAttribute("aria-busy"), text: content.textContent.replace(/\s/g, "") };
    }, text);
    assert.deepEqual(seen, { busy: "true", label: "就绪", busyLater: null, text: text.replace(/\s/g, "") });
  });

  test("hostile markup split over pieces is still sanitised", async () => {
    const hostile = "[a](java|script:window.__pwned='link') <scr|ipt>window.__pwned='split'</scr|ipt> <img src=x one|rror=\"window.__pwned='img'\">";
    await streamInOneTask(hostile.split("|"));
    await host.page.waitForTimeout(200);
    const seen = await inContent((content) => ({
      pwned: window.__pwned ?? null,
      elements: [...content.querySelectorAll("script, img, a")].map((e) => e.tagName),
      text: content.textContent,
    }));
    assert.equal(seen.pwned, null);
    assert.deepEqual(seen.elements, []);
    for (const shown of ["<script>window.__pwned='split'</script>", "<img src=x onerror=", "a "]) {
      assert.ok(seen.text.includes(shown), shown);
    }
  });

  test("the language is guessed only for small unnamed blocks", async () => {
    const big = "let x = 1; ".repeat(300); // 3,300 characters
    await host.stream([["```\nlet x = 1;\n```", "```\n" + big + "\n```", "```js\n" + big + "\n```"].join("\n\n")]);
    const highlighted = await host.page.$$eval(`${CONTENT} pre code`, (codes) => codes.map((c) => c.dataset.highlighted === "yes"));
    assert.deepEqual(highlighted, [true, false, true]);
    // Unguessed, the block still shows its whole text and its copy button.
    assert.equal(await host.page.$eval(`${CONTENT} pre:nth-of-type(2) code`, (c) => c.textContent), big + "\n");
    assert.equal(await host.page.$$eval(`${CONTENT} .code-copy-btn`, (b) => b.length), 3);
  });
});

describe("long answers", () => {
  // Streams the pieces with a frame after each, so the answer is drawn many times as it grows,
  // then ends it; resolves with the finished answer's markup.
  async function streamDrawn(pieces) {
    for (const text of pieces) {
      await host.fire("ai-token", { text });
      await host.nextFrame();
    }
    await host.fire("ai-status", { status: "completed" });
    return (await host.answerHtml()).at(-1);
  }
  const split = (text, size) => Array.from({ length: Math.ceil(text.length / size) }, (_, i) => text.slice(i * size, (i + 1) * size));

  // Blocks that run across blank lines, and blocks a later line can still join; with the
  // top-level elements the whole answer rendered to before answers were drawn in parts.
  const ANSWERS = {
    "fences with blank lines, lists and a table": {
      text:
        "# 标题\n\n第一段\n\n```py\ndef f():\n\n\n    return 1\n```\n\n- 一\n\n- 二\n\n  续行\n\n1. 甲\n\n2. 乙\n\n" +
        "~~~\n```\n\nstill code\n~~~\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n> 引用\n\n> 另一段引用\n\n    缩进代码\n\n    还是缩进代码\n\n结尾",
      blocks: ["H1 标题","P 第一段","PRE def f(): return 1 复制","UL 一 二 续行","OL 甲 乙","PRE ``` still code 复制","TABLE a b 1 2","BLOCKQUOTE 引用","BLOCKQUOTE 另一段引用","PRE 缩进代码 还是缩进代码 复制","P 结尾"],
    },
    "formulas across blank lines": {
      text:
        "前文 $a$ 与 $b$\n\n$$\nx = 1\n\ny = 2\n$$\n\n中间\n\n\\[\n\\frac{1}{2}\n\n\\]\n\n\\(a\n\nb\\) 后文\n\n价格 $5 和 $6\n\n最后",
      blocks: ["P 前文 aaa 与 bbb","P x=1y=2x = 1 y = 2x=1y=2","P 中间","P 12\\frac{1}{2}21​","P aba bab 后文","P 价格 5和5 和5和6","P 最后"],
    },
    "HTML blocks across blank lines": {
      text:
        "开头\n\n<!-- 注释\n\n仍是注释 -->\n\n<pre>\n一\n\n二\n</pre>\n\n<div>\n块\n</div>\n\n末尾 <b>粗</b>",
      blocks: ["P 开头","P <!-- 注释仍是注释 -->","P <pre>一二</pre>","P <div>块</div>","P 末尾 <b>粗</b>"],
    },
    "link definitions after the parts that use them": {
      text: "见 [文档][d] 与 ![图][i]\n\n中间一段\n\n[d]: https://example.com/doc\n[i]: https://example.com/i.png \"题\"\n\n末尾 [d]\n\n```\n[x]: https://example.com/not-a-definition\n```",
      blocks: ["P 见 文档 与 图","P 中间一段","P 末尾 d","PRE [x]: https://example.com/not-a-definition 复制"],
    },
    "a fence that never closes": {
      text:
        "文字\n\n```js\nconst a = 1;\n\nconst b = 2;\n\n// 没有结束",
      blocks: ["P 文字","PRE const a = 1; const b = 2; // 没有结束 复制"],
    },
  };

  // The top-level elements of the last answer and their text.
  const blocks = () =>
    host.page.evaluate(() => [...[...document.querySelectorAll("#agent-messages .message-content")].at(-1).children].map((e) => `${e.tagName} ${e.textContent.replace(/\s+/g, " ").trim()}`));

  for (const [name, answer] of Object.entries(ANSWERS)) {
    test(`drawn in pieces, the answer ends exactly as drawn whole: ${name}`, async () => {
      const whole = await streamDrawn([answer.text]);
      assert.deepEqual(await blocks(), answer.blocks);
      for (const size of [1, 7, 23]) {
        assert.equal(await streamDrawn(split(answer.text, size)), whole, `pieces of ${size}`);
      }
    });
  }

  test("a finished block is drawn once: later pieces leave it as it is", async () => {
    await host.stream(["## 第一节\n\n第一段文字。\n\n```js\nconst a = 1;\n```\n\n第二段\n\n"]);
    // Changed in the page: drawing them again would undo it.
    await inContent((content) => {
      content.querySelector("h2").dataset.mark = "kept";
      content.querySelector("p").textContent = "改过的文字";
      content.querySelector("pre").dataset.mark = "kept";
    });
    const sections = Array.from({ length: 30 }, (_, i) => `### 小节 ${i}\n\n段落 ${i} $x_${i}$\n\n| a | b |\n|---|---|\n| ${i} | ${i} |\n\n`);
    for (const section of sections) {
      for (const piece of split(section, 11)) {
        await host.fire("ai-token", { text: piece });
        await host.nextFrame();
      }
    }
    await host.stream(["结束"]);
    const seen = await inContent((content) => ({
      heading: content.querySelector("h2").dataset.mark,
      paragraph: content.querySelector("p").textContent,
      code: content.querySelector("pre").dataset.mark,
      sections: content.querySelectorAll("h3").length,
      tables: content.querySelectorAll("table").length,
      formulas: content.querySelectorAll(".katex").length,
      last: content.lastElementChild.textContent,
    }));
    assert.deepEqual(seen, {
      heading: "kept", paragraph: "改过的文字", code: "kept", sections: 30, tables: 30, formulas: 30, last: "结束",
    });
  });

  test("a paragraph that never ends is drawn in parts, each once, all of its text kept", async () => {
    // A service that sends no line break: 120 KB in one paragraph, with and without spaces.
    const pieces = Array.from({ length: 2400 }, (_, i) => (i < 1200 ? `第${String(i).padStart(5, "0")}段 ${"x".repeat(38)}` : `段落${"字".repeat(44)}`));
    const text = pieces.join("");
    const batch = 100;
    for (let i = 0; i < pieces.length; i += batch) {
      await host.fire("ai-token", { text: pieces.slice(i, i + batch).join("") });
      await host.nextFrame();
      // Marked once drawn: drawing it again would undo it.
      if (i === 1000) await inContent((content) => (content.querySelector("p").dataset.mark = "kept"));
    }
    await host.fire("ai-status", { status: "completed" });
    const seen = await inContent((content) => ({
      mark: content.querySelector("p").dataset.mark,
      parts: content.querySelectorAll("p").length,
      text: content.textContent.replace(/\s/g, ""),
    }));
    assert.equal(seen.mark, "kept");
    assert.ok(seen.parts >= 3, `parts: ${seen.parts}`);
    assert.equal(seen.text, text.replace(/\s/g, ""));
  });
});

