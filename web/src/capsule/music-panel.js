// Opening and closing the music panel from the lyric view, and the six playback buttons.
import { singleClick } from "./clicks.js";
import { send } from "./commands.js";
import { byId, capsule } from "./dom.js";
import { refreshVolume } from "./media-bars.js";
import { media } from "./media-state.js";
import { measureCapsule } from "./measure.js";
import { closePanelWindow, openPanelWindow } from "./panel-window.js";

export const MUSIC_PANEL_WIDTH = 380;
export const MUSIC_PANEL_HEIGHT = 420;

const BUTTON_COMMANDS = {
  "btn-prev": "media_prev",
  "btn-play": "media_play_pause",
  "btn-next": "media_next",
  "mp-prev": "media_prev",
  "mp-play": "media_play_pause",
  "mp-next": "media_next",
};

const isOpen = () => capsule().classList.contains("music-expanded");

function bodyTopPadding() {
  const padding = Number.parseFloat(getComputedStyle(document.body).paddingTop);
  return Number.isFinite(padding) ? padding : 0;
}

function openPanel() {
  byId("music-panel-song").textContent = media.trackTitle;
  byId("music-panel-artist").textContent = media.trackArtist;
  refreshVolume();
  const height = MUSIC_PANEL_HEIGHT + bodyTopPadding() + 5;
  openPanelWindow("music-expanded", MUSIC_PANEL_WIDTH, height, () =>
    send("set_music_expanded", { expanded: true, width: MUSIC_PANEL_WIDTH, height }),
  );
}

function closePanel() {
  closePanelWindow("music-expanded", () => {
    const size = measureCapsule();
    send("set_music_expanded", { expanded: false, width: size.width, height: size.height });
  });
}

const inside = (target, selector) => target instanceof Element && target.closest(selector) !== null;

// The lyric view's share of the capsule's click: while the panel is open only its header
// counts; while it is closed the buttons and the progress bar keep their clicks.
export function handleLyricClick(event) {
  const counts = isOpen()
    ? inside(event.target, "#music-panel-header")
    : !inside(event.target, ".media-btn, #progress-bar");
  if (!counts) return;
  event.stopPropagation();
  singleClick(() => (isOpen() ? closePanel() : openPanel()));
}

export function installMediaButtons() {
  for (const [id, command] of Object.entries(BUTTON_COMMANDS)) {
    byId(id).addEventListener("click", (event) => {
      event.stopPropagation();
      send(command);
    });
  }
}
