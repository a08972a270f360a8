// The footer's status line: one message at a time, cleared after its time.

export const STATUS_OK_MS = 2600;
export const STATUS_ERROR_MS = 4500;
const OK_COLOR = "#39d98a";
const ERROR_COLOR = "#ff6f7f";

let clearTimer = null;

export function showStatus(text, isError = false, duration = STATUS_OK_MS) {
  const status = document.getElementById("status");
  if (clearTimer !== null) clearTimeout(clearTimer);
  status.textContent = text;
  status.style.color = isError ? ERROR_COLOR : OK_COLOR;
  // The colour stays until the next message; only the text goes.
  clearTimer = setTimeout(() => {
    clearTimer = null;
    status.textContent = "";
  }, duration);
}

// What a rejected command gives the page: the native side rejects with text.
export function errorText(error) {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
