// Fire-and-forget commands: the shell never waits for a reply, and a rejection changes
// nothing on the page (swallowed here rather than surfacing as an unhandled rejection).
import { invoke } from "../bridge.js";

export function send(cmd, args = {}) {
  invoke(cmd, args).catch(() => {});
}
