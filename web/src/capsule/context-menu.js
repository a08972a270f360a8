// Right click: the native menu ("收起", "设置") instead of the webview's own.
import { send } from "./commands.js";
import { capsule } from "./dom.js";
import { minimizeCapsule } from "./minimise.js";

const OPEN_SETTINGS_DELAY_MS = 100;

export function installContextMenu() {
  // The webview's own menu (reload, inspect) never shows, not even on the indicator bar.
  document.addEventListener("contextmenu", (event) => event.preventDefault());
  const element = capsule();
  element.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    const classes = element.classList;
    if (classes.contains("agent-expanded") || classes.contains("music-expanded") || classes.contains("privacy-active")) {
      return;
    }
    send("show_context_menu");
  });
}

export function handleContextMenuAction(action) {
  if (action === "minimize") minimizeCapsule();
  else if (action === "settings") setTimeout(() => send("open_settings"), OPEN_SETTINGS_DELAY_MS);
}
