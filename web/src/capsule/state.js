// Page-wide state of the capsule page. The flags that feature views read are live exports
// (import { hasMedia } always sees the current value); they change only through the setters,
// so every writer is easy to find.

export let currentView = "time";
export let preferredView = "time";
export let hasMedia = false;
export let currentLyricMode = "lyric";
export let aiEnabled = false;
export let isMinimized = false;
export let urlListActive = false;
export let heightSyncSuppressed = false;

export const setCurrentView = (view) => { currentView = view; };
export const setPreferredView = (view) => { preferredView = view; };
export const setHasMedia = (value) => { hasMedia = Boolean(value); };
export const setCurrentLyricMode = (mode) => { currentLyricMode = mode; };
export const setAiEnabled = (value) => { aiEnabled = Boolean(value); };
export const setMinimized = (value) => { isMinimized = Boolean(value); };
export const setUrlListActive = (value) => { urlListActive = Boolean(value); };
export const setHeightSyncSuppressed = (value) => { heightSyncSuppressed = Boolean(value); };
