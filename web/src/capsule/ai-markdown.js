// AI answers to markup: formulas typeset by KaTeX, the rest as GitHub-flavoured Markdown, and
// the whole result sanitised before it reaches the page. Raw HTML in an answer is shown as
// text and only web links stay links; the sanitiser is the last guard either way. Nothing an
// answer names is fetched by the page: an image becomes a link the user may open.
import DOMPurify from "dompurify";
import katex from "katex";
import { Lexer, Marked } from "marked";

const WEB_ADDRESS = /^https?:\/\//i;

export function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
}

// Links do not nest: an image inside a link shows as its text.
function markImagesInLink(tokens) {
  for (const token of tokens ?? []) {
    if (token.type === "image") token.inLink = true;
    markImagesInLink(token.tokens);
  }
}

const markdown = new Marked({
  gfm: true,
  breaks: true,
  async: false,
  renderer: {
    html({ text, block }) {
      const shown = escapeHtml(text);
      return block ? `<p>${shown.trimEnd().replace(/\n/g, "<br>")}</p>\n` : shown;
    },
    link({ href, tokens }) {
      if (WEB_ADDRESS.test(href ?? "")) return false; // the library's own link markup
      return this.parser.parseInline(tokens);
    },
    image({ href, text, inLink }) {
      const label = escapeHtml(text || href || "");
      if (inLink || !WEB_ADDRESS.test(href ?? "")) return label;
      return `<a href="${escapeHtml(href)}">${label}</a>`;
    },
  },
  walkTokens(token) {
    if (token.type === "link") markImagesInLink(token.tokens);
  },
});

// Typesets one formula; a formula KaTeX cannot handle at all shows its source as text.
export function renderMath(formula, display) {
  try {
    return katex.renderToString(formula, { displayMode: display, throwOnError: false, trust: false });
  } catch {
    return escapeHtml(formula);
  }
}

// In this order; each match is the shortest possible.
const FORMULA_PATTERNS = [
  [/\$\$([\s\S]+?)\$\$/g, true],
  [/\\\[([\s\S]+?)\\\]/g, true],
  [/\\\(([\s\S]+?)\\\)/g, false],
  [/(?<!\$)\$(?!\$)([^$\n]+?)\$(?!\$)/g, false],
];

const placeholder = (index) => `%%MATH_BLOCK_${index}%%`;

// The openings of the formulas that run across lines, in the order of FORMULA_PATTERNS.
const OPENINGS = ["$$", "\\[", "\\("];

// Whether a formula opened in `text` may still be closed by text that follows: then what
// follows changes what `text` renders to.
export function hasOpenFormula(text) {
  let rest = text;
  return OPENINGS.some((opening, index) => {
    rest = rest.replace(FORMULA_PATTERNS[index][0], "%");
    return rest.includes(opening);
  });
}

function extractFormulas(text) {
  const formulas = [];
  let rest = text;
  for (const [pattern, display] of FORMULA_PATTERNS) {
    rest = rest.replace(pattern, (_match, inner) => {
      formulas.push(renderMath(inner.trim(), display));
      return placeholder(formulas.length - 1);
    });
  }
  return { rest, formulas };
}

// Elements and attributes that make the page load something by themselves.
const purifier = DOMPurify(window);
const FETCHING_TAGS = ["img", "image", "picture", "source", "video", "audio", "track", "input", "link", "style",
  "use", "feimage", "iframe", "object", "embed"];
const FETCHING_ATTRS = ["src", "srcset", "poster", "background", "xlink:href"];
// CSS that can name an address; a backslash could spell any of it as an escape.
const FETCHING_STYLE = /url\s*\(|image-set|image\s*\(|src\s*\(|@import|\\/i;
purifier.addHook("uponSanitizeAttribute", (_node, data) => {
  const value = data.attrValue ?? "";
  if (data.attrName === "style" ? FETCHING_STYLE.test(value) : data.attrName !== "href" && /url\s*\(/i.test(value)) {
    data.keepAttr = false;
  }
});
const sanitise = (html) => purifier.sanitize(html, { FORBID_TAGS: FETCHING_TAGS, FORBID_ATTR: FETCHING_ATTRS });

// The link reference definitions in `text` ("[r]: https://…"), label to target. A streamed
// answer is rendered in parts, and a definition can come after the part that uses it.
export function linkDefinitions(text) {
  const lexer = new Lexer(markdown.defaults);
  lexer.blockTokens(extractFormulas(text).rest, []);
  return lexer.tokens.links;
}

// Markdown to HTML, with `links` (from linkDefinitions) known as if defined in `text`.
function parseMarkdown(text, links) {
  const lexer = new Lexer(markdown.defaults);
  Object.assign(lexer.tokens.links, links);
  const tokens = lexer.lex(text);
  markdown.walkTokens(tokens, markdown.defaults.walkTokens);
  return markdown.parser(tokens);
}

export function renderAnswerMarkdown(text, links = {}) {
  try {
    const { rest, formulas } = extractFormulas(text);
    let html = parseMarkdown(rest, links);
    // A function as the replacement, so "$" in the typeset markup is taken literally.
    formulas.forEach((markup, index) => {
      html = html.replace(placeholder(index), () => markup);
    });
    return sanitise(html);
  } catch (error) {
    console.warn("markdown rendering failed:", error);
    return sanitise(text.replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\n/g, "<br>"));
  }
}
