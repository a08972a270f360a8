// The code highlighter of AI answers: the highlight.js core with twelve grammars, each known
// only by the names listed here (the grammars' own extra aliases are dropped), so what gets
// highlighted does not change with the library's alias lists.
import hljs from "highlight.js/lib/core";
import bash from "highlight.js/lib/languages/bash";
import cpp from "highlight.js/lib/languages/cpp";
import css from "highlight.js/lib/languages/css";
import java from "highlight.js/lib/languages/java";
import javascript from "highlight.js/lib/languages/javascript";
import json from "highlight.js/lib/languages/json";
import markdown from "highlight.js/lib/languages/markdown";
import python from "highlight.js/lib/languages/python";
import rust from "highlight.js/lib/languages/rust";
import sql from "highlight.js/lib/languages/sql";
import typescript from "highlight.js/lib/languages/typescript";
import xml from "highlight.js/lib/languages/xml";

// name -> [grammar, further names]
const GRAMMARS = [
  ["javascript", javascript, ["js"]],
  ["typescript", typescript, ["ts"]],
  ["python", python, ["py"]],
  ["css", css, []],
  ["xml", xml, ["html"]],
  ["json", json, []],
  ["bash", bash, ["sh"]],
  ["rust", rust, ["rs"]],
  ["java", java, []],
  ["cpp", cpp, ["c"]],
  ["sql", sql, []],
  ["markdown", markdown, ["md"]],
];

for (const [name, grammar, aliases] of GRAMMARS) {
  hljs.registerLanguage(name, (api) => ({ ...grammar(api), aliases }));
}

// Guessing the language runs every grammar over the whole block; beyond this many characters
// an unnamed block stays plain rather than stall the page.
const GUESS_LIMIT = 2000;
const NAMED = /\blang(?:uage)?-[\w-]+/i;

// Highlights one code element in place; a block that cannot be highlighted stays as it is.
export function highlightCode(element) {
  if (!NAMED.test(element.className) && element.textContent.length > GUESS_LIMIT) return;
  try {
    hljs.highlightElement(element);
  } catch (error) {
    console.warn("highlight failed:", error);
  }
}
