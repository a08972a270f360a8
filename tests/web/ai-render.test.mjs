// AI answers as the capsule page renders them, in headless Chromium with the fake host:
// Markdown, highlighted code, KaTeX formulas, and hostile answers that must stay inert.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";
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

  test("a hostile answer leaves no script, handler, or script address in the page", async () => {
    const hostile = [
      "<img src=x onerror=\"window.__pwned='img'\">",
      "[点我](javascript:window.__pwned='link') 和 [官网](https://example.com/a?b=1)",
      "<script>window.__pwned='script'</script>",
      "<a href=\"javascript:window.__pwned='a'\">raw</a>",
      "![图](javascript:window.__pwned='image')",
      "<svg onload=\"window.__pwned='svg'\"></svg>",
      "[data](data:text/html,<script>alert(1)</script>) <mailto:x@example.com>",
      "$\\href{javascript:window.__pwned='katex'}{k}$ $\\htmlClass{x}{y}$ $\\includegraphics{https://example.com/i.png}$",
      "<iframe src=\"javascript:window.__pwned='iframe'\"></iframe>",
    ].join("\n\n");
    await host.stream([hostile]);
    await host.page.waitForTimeout(200); // time for an error or load handler to run, if one got in
    const seen = await inContent((content) => {
      const all = [...content.querySelectorAll("*")];
      return {
        pwned: window.__pwned ?? null,
        dangerous: all.filter((e) => /^(script|iframe|object|embed|svg|style|form)$/i.test(e.tagName) &&
          !e.closest(".katex")).map((e) => e.tagName),
        // The Markdown image with a script address keeps only its alternative text.
        images: [...content.querySelectorAll("img")].map((e) => [e.getAttribute("src"), e.getAttribute("alt")]),
        handlers: all.flatMap((e) => [...e.attributes].filter((a) => /^on/i.test(a.name)).map((a) => `${e.tagName}.${a.name}`)),
        scriptUrls: all.flatMap((e) => [...e.attributes].filter((a) => /^\s*(javascript|data):/i.test(a.value)).map((a) => a.value)),
        links: [...content.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")]),
        text: content.textContent,
      };
    });
    assert.equal(seen.pwned, null);
    assert.deepEqual(seen.dangerous, []);
    assert.deepEqual(seen.handlers, []);
    assert.deepEqual(seen.scriptUrls, []);
    assert.deepEqual(seen.images, [[null, "图"]]);
    assert.deepEqual(seen.links, [["官网", "https://example.com/a?b=1"]]);
    // Raw HTML and non-web links are shown as text.
    for (const shown of ["<img src=x onerror=", "<script>window.__pwned='script'</script>", "点我", "raw", "x@example.com"]) {
      assert.ok(seen.text.includes(shown), shown);
    }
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
    await host.until(() => document.querySelector(".code-copy-btn").textContent === "复制", null, 5000);
    assert.ok(!(await host.classesOf(`${CONTENT} .code-copy-btn`)).includes("copied"));
  });
});
