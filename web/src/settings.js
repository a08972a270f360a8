// Settings page entry: the shell (navigation, status line, save) and the
// general section.
import { initAiSection } from "./settings/ai.js";
import { openExternalUrl } from "./settings/external.js";
import { loadSettings } from "./settings/load.js";
import { initNavigation } from "./settings/navigation.js";
import { saveAllSettings, saveSteps } from "./settings/save.js";
import { initLinksSection } from "./settings/links.js";
import { initMusicSection } from "./settings/music.js";
import { initShortcutRecorder } from "./settings/shortcut.js";
import { showStatus } from "./settings/status.js";
import { initWeatherSection } from "./settings/weather.js";

// The operations the section scripts share, and the save steps they join.
export { loadSettings, openExternalUrl, saveAllSettings, saveSteps, showStatus };

initNavigation(document);
const recorder = initShortcutRecorder(document.getElementById("shortcut-input"), {
  onAbandon: () => loadSettings(),
});
const saveButton = document.getElementById("save-btn");
// Pressing save mid-recording must not end the recording first: that would
// reload the stored values over the user's edits before the click arrives.
saveButton.addEventListener("mousedown", (event) => {
  if (recorder.isRecording()) event.preventDefault();
});
saveButton.addEventListener("click", () => saveAllSettings());
initWeatherSection(document);
initMusicSection();
initAiSection(document);
initLinksSection(document);
loadSettings();
