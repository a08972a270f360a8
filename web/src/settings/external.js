// Addresses shown by the sections open in the user's browser; the page does
// not wait for it and has nothing to report.
import { invoke } from "../bridge.js";

export function openExternalUrl(url) {
  invoke("open_url", { url }).catch((error) => console.warn("open_url:", error));
}
