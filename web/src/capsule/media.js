// The lyric view and the music panel: they follow the media loop's events (track, play state,
// lyric lines, progress, cover) and the lyric mode. Every text from the player goes in as text.
import { byId } from "./dom.js";
import { onEvent } from "./events.js";
import { onViewClick } from "./hooks.js";
import { installMediaBars, setBar } from "./media-bars.js";
import { clampPercent, coverBackground, formatTrackTime } from "./media-format.js";
import { media } from "./media-state.js";
import { handleLyricClick, installMediaButtons } from "./music-panel.js";
import {
  currentLyricMode,
  currentView,
  hasMedia,
  preferredView,
  setCurrentLyricMode,
  setHasMedia,
  setPreferredView,
} from "./state.js";
import { setView, updateViewDots } from "./views.js";

export const LYRIC_FADE_MS = 140;
export const PANEL_LINE_FADE_MS = 120;

// The capsule's line while it fades: the text it fades to and its timer.
let lyricFade = { text: null, timer: null };
// The panel lines fading in: element → the text it fades to and its timer.
const lineFades = new WeakMap();

function setDisplay(element, shown) {
  element.style.display = shown ? "" : "none";
}

export function updatePlayButtons() {
  const playing = media.isPlaying;
  setDisplay(byId("icon-play"), !playing);
  setDisplay(byId("icon-pause"), playing);
  for (const icon of document.querySelectorAll(".mp-icon-play")) setDisplay(icon, !playing);
  for (const icon of document.querySelectorAll(".mp-icon-pause")) setDisplay(icon, playing);
  byId("vinyl-disc").classList.toggle("paused", !playing);
}

function setCovers(thumbnail) {
  const image = coverBackground(thumbnail);
  byId("vinyl-cover").style.backgroundImage = image;
  byId("vinyl-disc").classList.toggle("has-cover", Boolean(image));
  byId("music-panel-cover-img").style.backgroundImage = image;
}

function cancelLyricFade() {
  clearTimeout(lyricFade.timer);
  lyricFade = { text: null, timer: null };
}

function setLyricTextNow(text) {
  cancelLyricFade();
  const line = byId("lyric-text");
  line.classList.remove("fade");
  line.textContent = text;
}

function fadeLyricTo(text) {
  const line = byId("lyric-text");
  if (lyricFade.timer !== null) {
    if (lyricFade.text === text) return;
    cancelLyricFade();
  } else if (line.textContent === text) {
    return;
  }
  line.classList.add("fade");
  lyricFade = {
    text,
    timer: setTimeout(() => {
      lyricFade = { text: null, timer: null };
      line.textContent = text;
      line.classList.remove("fade");
    }, LYRIC_FADE_MS),
  };
}

// Writes a text only when it changed: every lyric update names the track again, and
// rewriting an unchanged text still lays out and repaints its box in the next frame.
function showText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function setMeta(text, titleOnly) {
  const meta = byId("lyric-meta");
  showText(meta, text);
  meta.style.fontSize = titleOnly ? "13px" : "";
  meta.style.color = titleOnly ? "rgba(255, 255, 255, 0.85)" : "";
}

function setPanelLyricsText(text) {
  const box = byId("mp-lyric-text");
  // Plain text in place of line elements, or another text.
  if (box.children.length > 0 || box.textContent !== text) box.textContent = text;
}

function fadeLineTo(element, text) {
  const pending = lineFades.get(element);
  if (pending) {
    if (pending.text === text) return;
    clearTimeout(pending.timer);
    lineFades.delete(element);
  } else if (element.textContent === text) {
    return;
  }
  element.style.opacity = "0";
  lineFades.set(element, {
    text,
    timer: setTimeout(() => {
      lineFades.delete(element);
      element.textContent = text;
      element.style.opacity = "";
    }, PANEL_LINE_FADE_MS),
  });
}

function showPanelLines(lines) {
  const box = byId("mp-lyric-text");
  if (box.children.length === 0 && box.textContent !== "") box.textContent = "";
  while (box.children.length < lines.length) {
    const line = document.createElement("div");
    line.className = "mp-lyric-line";
    // Each line reads in the direction of its own text (a Hebrew line among Latin ones).
    line.dir = "auto";
    box.appendChild(line);
  }
  while (box.children.length > lines.length) box.lastElementChild.remove();
  lines.forEach((entry, index) => {
    const element = box.children[index];
    fadeLineTo(element, String(entry?.text ?? ""));
    element.classList.toggle("mp-lyric-current", entry?.is_current === true);
  });
}

function resetProgress() {
  setBar("progress", 0);
  setBar("mp-progress", 0);
  byId("mp-time-current").textContent = "0:00";
}

const textOf = (value) => (typeof value === "string" ? value : "");

function onMediaChanged(payload) {
  const track = payload ?? {};
  setHasMedia(true);
  media.trackTitle = textOf(track.title);
  media.trackArtist = textOf(track.artist);
  setLyricTextNow("♪");
  setMeta(`${media.trackArtist} - ${media.trackTitle}`, false);
  setPanelLyricsText("♪");
  byId("music-panel-song").textContent = media.trackTitle;
  byId("music-panel-artist").textContent = media.trackArtist;
  setCovers(track.thumbnail);
  const duration = Number(track.duration_ms);
  media.trackDurationMs = Number.isFinite(duration) && duration > 0 ? duration : 0;
  byId("mp-time-total").textContent = formatTrackTime(media.trackDurationMs);
  resetProgress();
  updateViewDots();
}

function onThumbnail(payload) {
  const thumbnail = payload?.thumbnail;
  if (thumbnail) {
    const image = coverBackground(thumbnail);
    if (image) setCovers(thumbnail);
  }
}

function showProgress(update) {
  const duration = Number(update.duration_ms);
  const position = Number(update.position_ms);
  if (update.duration_ms == null || update.position_ms == null) return;
  if (!Number.isFinite(duration) || duration <= 0 || !Number.isFinite(position)) return;
  media.trackDurationMs = duration;
  const percent = clampPercent((position / duration) * 100);
  if (!media.seekingCapsuleBar) setBar("progress", percent);
  if (!media.seekingPanelBar) {
    setBar("mp-progress", percent);
    showText(byId("mp-time-current"), formatTrackTime(position));
    showText(byId("mp-time-total"), formatTrackTime(duration));
  }
}

function onLyricUpdate(update) {
  if (update === null || typeof update !== "object") {
    const had = hasMedia;
    setHasMedia(false);
    media.isPlaying = false;
    updatePlayButtons();
    if (had && currentView === "lyric") {
      setPreferredView("time");
      setView("time", true);
    }
    updateViewDots();
    return;
  }
  const had = hasMedia;
  setHasMedia(true);
  showProgress(update);

  const title = textOf(update.title);
  const artist = textOf(update.artist);
  const text = typeof update.text === "string" ? update.text : null;
  if (currentLyricMode === "info" || text === null) {
    setLyricTextNow("");
    setMeta(title, true);
  } else {
    setMeta(`${artist} - ${title}`, false);
    fadeLyricTo(text);
  }

  if (!had && currentLyricMode !== "off" && preferredView === "time") {
    setPreferredView("lyric");
    setView("lyric", true);
  }

  const nearby = update.nearby_lyrics;
  if (Array.isArray(nearby) && nearby.length > 0) showPanelLines(nearby);
  else setPanelLyricsText(text !== null ? text : title);
  updateViewDots();
}

function onLyricModeChanged(mode) {
  setCurrentLyricMode(mode);
  if (mode === "off" && currentView === "lyric") {
    setPreferredView("time");
    setView("time", true);
  }
  updateViewDots();
}

export function installMedia() {
  onEvent("playback-state", (playing) => {
    media.isPlaying = playing === true;
    updatePlayButtons();
  });
  onEvent("media-paused", () => setHasMedia(true));
  onEvent("media-changed", onMediaChanged);
  onEvent("media-thumbnail", onThumbnail);
  onEvent("lyric-update", onLyricUpdate);
  onEvent("lyric-mode-changed", onLyricModeChanged);
  onViewClick("lyric", handleLyricClick);
  installMediaButtons();
  installMediaBars();
}
