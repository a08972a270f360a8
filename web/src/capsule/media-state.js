// State of the media views that the shell does not share (hasMedia and the lyric mode live in
// the page-wide state).
export const media = {
  isPlaying: false,
  // 0: the player reported no length, and seeking is off.
  trackDurationMs: 0,
  trackTitle: "",
  trackArtist: "",
  seekingCapsuleBar: false,
  seekingPanelBar: false,
  draggingVolume: false,
};
