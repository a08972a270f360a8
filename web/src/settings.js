// Settings page entry.
import { invoke } from "./bridge.js";

window.addEventListener("DOMContentLoaded", async () => {
  try {
    const settings = await invoke("get_settings");
    document.getElementById("settings")?.setAttribute("data-loaded", settings ? "yes" : "no");
  } catch (error) {
    console.error("get_settings failed:", error);
  }
});
