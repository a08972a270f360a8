// Where a streamed answer can be cut into a finished part, which will render the same whatever
// follows, and an open part that later pieces may still change. The finished part ends just
// before a line that starts a new top-level block: a complete line at the left margin after a
// blank line, that is no list item (it could continue a list above), outside any code fence or
// HTML block that runs across blank lines, with no formula left open before it.
import { hasOpenFormula } from "./ai-markdown.js";

const FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const LIST_ITEM = /^([*+-]|\d{1,9}[.)])([ \t]|$)/;
const BLANK = /^[ \t]*$/;
// HTML blocks that a blank line does not end, with what ends them.
const HTML_BLOCKS = [
  [/^ {0,3}<(script|pre|style|textarea)(\s|>|$)/i, /<\/(script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
  [/^ {0,3}<![A-Za-z]/, />/],
];
// A formula left open makes a cut wrong; only so many cuts are tried, from the last one back.
const CUTS_TRIED = 4;

// A paragraph can grow without end (a service that never sends a line break), and an open
// part is rendered again for every piece: past this length one is cut where it stands, at a
// space when there is one, so that each part of it is rendered once. The cut shows as a
// paragraph break.
const LONGEST_OPEN_PARAGRAPH = 32768;
// What stays open after such a cut: the end of the text may still be joined by what follows.
const OPEN_TAIL = 1024;

// Offsets in `text` where a finished part could end, in order, and whether the text ends
// inside a fence or an HTML block; the scan stops at the first offset beyond `limit`.
function blockStarts(text, limit) {
  const starts = [];
  let fence = null; // the opening run of ` or ~ while inside a fence
  let htmlEnd = null; // what ends the HTML block we are in
  let previousBlank = false;
  let lineStart = 0;
  for (;;) {
    const lineEnd = text.indexOf("\n", lineStart);
    if (lineEnd < 0) break; // the last line may still grow
    const line = text.slice(lineStart, lineEnd);
    const blank = BLANK.test(line);
    if (fence) {
      const close = FENCE.exec(line);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && BLANK.test(close[2])) fence = null;
    } else if (htmlEnd) {
      if (htmlEnd.test(line)) htmlEnd = null;
    } else {
      if (previousBlank && !blank && !/^[ \t]/.test(line) && !LIST_ITEM.test(line)) {
        starts.push(lineStart);
        if (lineStart > limit) break;
      }
      const open = FENCE.exec(line);
      if (open && !(open[1][0] === "`" && open[2].includes("`"))) {
        fence = open[1];
      } else {
        for (const [start, end] of HTML_BLOCKS) {
          const match = start.exec(line);
          if (match && !end.test(line.slice(match[0].length))) {
            htmlEnd = end;
            break;
          }
        }
      }
    }
    previousBlank = blank && !fence && !htmlEnd;
    lineStart = lineEnd + 1;
  }
  const lastLine = text.slice(lineStart);
  const inBlock = Boolean(fence || htmlEnd) || FENCE.test(lastLine) || HTML_BLOCKS.some(([start]) => start.test(lastLine));
  return { starts, inBlock };
}

// Where to cut a paragraph too long to stay open, or 0.
function paragraphCut(text, inBlock) {
  if (inBlock || text.length <= LONGEST_OPEN_PARAGRAPH + OPEN_TAIL) return 0;
  const space = text.lastIndexOf(" ", LONGEST_OPEN_PARAGRAPH);
  let cut = space > LONGEST_OPEN_PARAGRAPH / 2 ? space + 1 : LONGEST_OPEN_PARAGRAPH;
  if (/[\uD800-\uDBFF]/.test(text[cut - 1])) cut -= 1; // not between the halves of one character
  return hasOpenFormula(text.slice(0, cut)) ? 0 : cut;
}

// The length of a finished part of `text`: the longest one up to `limit` characters, else the
// shortest one beyond; 0 when nothing is known to be finished.
export function finishedLength(text, limit = Infinity) {
  const { starts, inBlock } = blockStarts(text, limit);
  const within = starts.filter((start) => start <= limit);
  const cuts = within.length > 0 ? within : starts;
  for (let i = cuts.length - 1; i >= Math.max(0, cuts.length - CUTS_TRIED); i--) {
    if (!hasOpenFormula(text.slice(0, cuts[i]))) return cuts[i];
  }
  return starts.length === 0 ? paragraphCut(text, inBlock) : 0;
}
