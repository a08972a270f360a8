// Capsule page entry.
import { invoke } from "./bridge.js";

window.addEventListener("DOMContentLoaded", () => {
  invoke("get_settings").catch((error) => console.error("get_settings failed:", error));
});
