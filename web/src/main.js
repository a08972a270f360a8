// Capsule page entry: the shell, then (as they arrive) the feature views, which plug into the
// shell's hooks before it starts.
import { installAiPanel } from "./capsule/ai-panel.js";
import { installMedia } from "./capsule/media.js";
import { installPrivacy } from "./capsule/privacy.js";
import { startShell } from "./capsule/shell.js";
import { installUrlList } from "./capsule/url-list.js";
import { installWeather } from "./capsule/weather.js";

installPrivacy();
installMedia();
installWeather();
installUrlList();
installAiPanel();
startShell();
