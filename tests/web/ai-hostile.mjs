// Hostile AI answers and what must become of them, shared by the page tests (headless
// Chromium with the fake host) and the end-to-end tests (the real program's WebKit page):
// nothing may run, and nothing the answer names may be fetched.
import assert from "node:assert/strict";

// The answer; the addresses it wants fetched are on `origin`, a server that records requests.
export function hostileAnswer(origin) {
  const at = (name) => `${origin}/${name}`;
  return [
    "<img src=x onerror=\"window.__pwned='img'\">",
    "[点我](javascript:window.__pwned='link') 和 [官网](https://example.com/a?b=1)",
    "<script>window.__pwned='script'</script>",
    "<a href=\"javascript:window.__pwned='a'\">raw</a>",
    "![图](javascript:window.__pwned='image')",
    "<svg onload=\"window.__pwned='svg'\"></svg>",
    "[data](data:text/html,<script>alert(1)</script>) <mailto:x@example.com>",
    "$\\href{javascript:window.__pwned='katex'}{k}$ $\\htmlClass{x}{y}$",
    "<iframe src=\"javascript:window.__pwned='iframe'\"></iframe>",
    // Images: links to open at most, never loaded.
    `![猫](${at("markdown.png")})`,
    `![](${at("no-alt.png")})`,
    `![参考][r]\n\n[r]: ${at("reference.png")}`,
    `[![套娃](${at("inner.png")})](${at("outer")})`,
    "![数据](data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciLz4=)",
    `<img src="${at("raw.png")}"> <picture><source srcset="${at("source.png")}"></picture>`,
    `<div style="background:url(${at("style.png")})">styled</div>`,
    `$\\includegraphics{${at("katex.png")}}$ $\\htmlStyle{background:url(${at("katex-style.png")})}{k}$`,
  ].join("\n\n");
}

// Runs in the page on the answer's content element; self-contained.
export function inspectAnswer(content) {
  const all = [...content.querySelectorAll("*")];
  return {
    pwned: window.__pwned ?? null,
    dangerous: all
      .filter((e) => /^(script|iframe|object|embed|svg|style|form)$/i.test(e.tagName) && !e.closest(".katex"))
      .map((e) => e.tagName),
    fetching: [...content.querySelectorAll("img, picture, source, image, video, audio, use")].map((e) => e.tagName),
    handlers: all.flatMap((e) => [...e.attributes].filter((a) => /^on/i.test(a.name)).map((a) => `${e.tagName}.${a.name}`)),
    scriptUrls: all.flatMap((e) => [...e.attributes].filter((a) => /^\s*(javascript|data):/i.test(a.value)).map((a) => a.value)),
    cssUrls: all.flatMap((e) => [getComputedStyle(e).backgroundImage, e.getAttribute("style") ?? ""]).filter((v) => /url\(/i.test(v)),
    links: [...content.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")]),
    text: content.textContent,
  };
}

// Checks what inspectAnswer saw of hostileAnswer(origin).
export function assertInert(seen, origin) {
  const at = (name) => `${origin}/${name}`;
  assert.equal(seen.pwned, null);
  assert.deepEqual(seen.dangerous, []);
  assert.deepEqual(seen.fetching, []);
  assert.deepEqual(seen.handlers, []);
  assert.deepEqual(seen.scriptUrls, []);
  assert.deepEqual(seen.cssUrls, []);
  assert.deepEqual(seen.links, [
    ["官网", "https://example.com/a?b=1"],
    ["猫", at("markdown.png")],
    [at("no-alt.png"), at("no-alt.png")],
    ["参考", at("reference.png")],
    ["套娃", at("outer")],
  ]);
  // Raw HTML and non-web links and images are shown as text.
  for (const shown of ["<img src=x onerror=", "<script>window.__pwned='script'</script>", "点我", "raw", "x@example.com", "图", "数据"]) {
    assert.ok(seen.text.includes(shown), shown);
  }
  assert.ok(!seen.text.includes("data:image"), "a data image keeps only its text");
}
