// Small pure helpers of the media views: time labels, percentages and the cover check.

// "m:ss": 0 → "0:00", 61000 → "1:01", 3600000 → "60:00".
export function formatTrackTime(ms) {
  const s = Math.floor(Math.max(0, Number(ms) || 0) / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export const clampPercent = (value) => Math.min(100, Math.max(0, value));

// Only a PNG or JPEG carried inside the event may become a cover: no other scheme, no remote
// address, nothing that could break out of the CSS url().
const COVER_DATA_URL = /^data:image\/(?:png|jpeg);base64,[A-Za-z0-9+/]+={0,2}$/;

export const isCoverDataUrl = (value) => typeof value === "string" && COVER_DATA_URL.test(value);

export const coverBackground = (value) => (isCoverDataUrl(value) ? `url("${value}")` : "");
