// The capsule page's event registry. The page listens once to each of its events, in this
// fixed order, at load; shell and feature modules attach handlers with onEvent, before or after
// the listen calls, and every handler of an event receives its payload.
import { listen } from "../bridge.js";

export const PAGE_EVENTS = Object.freeze([
  "context-menu-action",
  "set-expand",
  "show-notice",
  "notice-timeout",
  "reset-view",
  "privacy-usage",
  "clipboard-urls",
  "lyric-mode-changed",
  "indicator-color-changed",
  "agent-window-size-changed",
  "playback-state",
  "lyric-update",
  "media-changed",
  "media-paused",
  "media-thumbnail",
  "weather-city-changed",
  "ai-token",
  "ai-thinking-token",
  "ai-status",
  "ai-settings-changed",
]);

const handlers = new Map(PAGE_EVENTS.map((name) => [name, []]));

export function onEvent(name, handler) {
  const list = handlers.get(name);
  if (!list) throw new Error(`not a capsule page event: ${name}`);
  list.push(handler);
}

function deliver(name, payload) {
  for (const handler of handlers.get(name)) {
    // One failing view must not keep the event from the others.
    try {
      handler(payload);
    } catch (error) {
      console.error(`handler for "${name}" failed:`, error);
    }
  }
}

// Registers the listeners without waiting: the calls leave in order, and nothing depends on
// their replies.
export function listenToPageEvents() {
  for (const name of PAGE_EVENTS) {
    listen(name, (event) => deliver(name, event.payload)).catch(() => {});
  }
}
