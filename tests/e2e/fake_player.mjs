// The fake MPRIS player (fake_player.py) on a test desktop's bus, with the changes it can be
// told to make on its standard input.
import { spawn } from "node:child_process";
import path from "node:path";
import { waitFor } from "./desktop.mjs";

const script = path.join(path.dirname(new URL(import.meta.url).pathname), "fake_player.py");

// Resolves once the player owns its name; killed with the test.
export async function startFakePlayer(t, desktop, { title, artist, lengthMs = 200000, cover = null }) {
  const args = [script, title, artist, String(lengthMs), ...(cover ? [cover] : [])];
  const process = spawn("/usr/bin/python3", args, { env: desktop.env, stdio: ["pipe", "pipe", "ignore"] });
  t.after(() => process.kill("SIGKILL"));
  const said = { text: "" };
  process.stdout.on("data", (chunk) => (said.text += chunk.toString()));
  await waitFor(() => said.text.includes("ready"), { what: "the fake player" });
  return {
    process,
    said,
    // One change, as fake_player.py describes them.
    tell: (change) => process.stdin.write(JSON.stringify(change) + "\n"),
  };
}
