// The list of copied addresses: the clipboard watcher's "clipboard-urls" are kept here; a click
// on the notice opens the one address or lists several, and a click in the list opens the
// chosen one (with a matching link handler's program, else the default browser).
import { invoke } from "../bridge.js";
import { send } from "./commands.js";
import { byId, capsule } from "./dom.js";
import { onEvent } from "./events.js";
import { setUrlListActive } from "./state.js";

const ITEM_MAX_CHARS = 50;
// The native side sends at most this many of a copy's addresses; the list never shows more,
// so a copied log full of links opens as quickly as a short one.
const MAX_LISTED = 300;

let copiedUrls = [];

export const getCopiedUrls = () => [...copiedUrls];

// At most `max` UTF-16 units: longer texts keep their first max − 1 and end in "…".
export function shortenText(text, max) {
  return text.length <= max ? text : `${text.slice(0, max - 1)}…`;
}

// Not awaited; a refused address or a handler program that cannot start is only written to
// the console.
function openAddress(url) {
  invoke("open_link_with_handler", { url }).catch((error) => console.error(error));
}

function addItem(list, url) {
  const item = document.createElement("div");
  item.className = "url-item";
  // Copied text is remote text: only ever plain text, never markup.
  item.textContent = shortenText(url, ITEM_MAX_CHARS);
  item.title = url;
  item.addEventListener("click", (event) => {
    event.stopPropagation();
    openAddress(url);
    send("set_interacting", { active: false });
    send("dismiss_capsulon");
  });
  list.append(item);
}

export function showUrlList() {
  // The notice's own 3 s timer finds the list active and leaves it alone.
  setUrlListActive(true);
  send("set_interacting", { active: true });
  byId("notice-area").classList.remove("active");
  const list = byId("url-list");
  list.replaceChildren();
  for (const url of copiedUrls) addItem(list, url);
  list.classList.add("active");
  const classes = capsule().classList;
  classes.add("expanded");
  classes.remove("lyric-collapsed");
}

// Acts on the last copied addresses, whatever notice is showing.
function onNoticeClick(event) {
  event.stopPropagation();
  if (copiedUrls.length === 0) return;
  if (copiedUrls.length === 1) {
    openAddress(copiedUrls[0]);
    send("dismiss_capsulon");
    return;
  }
  showUrlList();
}

function onClipboardUrls(payload) {
  const urls = Array.isArray(payload) ? payload.slice(0, MAX_LISTED) : [];
  copiedUrls = urls.filter((url) => typeof url === "string");
}

export function installUrlList() {
  onEvent("clipboard-urls", onClipboardUrls);
  byId("notice-area").addEventListener("click", onNoticeClick);
}
