// A real player for end-to-end tests: mpv with its MPRIS plug-in, playing a tagged
// silence on the desktop's session bus.
import { spawn } from "node:child_process";
import { writeFile } from "node:fs/promises";
import path from "node:path";

// Ten seconds of silence as a WAV file whose INFO list names the title and artist.
export function taggedSilence(title, artist) {
  const chunk = (id, body) => {
    const padded = body.length % 2 ? Buffer.concat([body, Buffer.alloc(1)]) : body;
    const header = Buffer.alloc(8);
    header.write(id, 0, "ascii");
    header.writeUInt32LE(body.length, 4);
    return Buffer.concat([header, padded]);
  };
  const text = (value) => Buffer.concat([Buffer.from(value, "utf8"), Buffer.alloc(1)]);
  const rate = 8000;
  const format = Buffer.alloc(16);
  format.writeUInt16LE(1, 0); // PCM
  format.writeUInt16LE(1, 2); // mono
  format.writeUInt32LE(rate, 4);
  format.writeUInt32LE(rate * 2, 8);
  format.writeUInt16LE(2, 12);
  format.writeUInt16LE(16, 14);
  const info = Buffer.concat([Buffer.from("INFO"), chunk("INAM", text(title)), chunk("IART", text(artist))]);
  const body = Buffer.concat([
    Buffer.from("WAVE"),
    chunk("fmt ", format),
    chunk("LIST", info),
    chunk("data", Buffer.alloc(rate * 2 * 10)),
  ]);
  const riff = Buffer.alloc(8);
  riff.write("RIFF", 0, "ascii");
  riff.writeUInt32LE(body.length, 4);
  return Buffer.concat([riff, body]);
}

// The PlaybackStatus a player on the desktop's bus reports, or undefined.
export async function playerStatus(desktop, busName = "org.mpris.MediaPlayer2.mpv") {
  const out = await desktop.x(
    "gdbus", "call", "--session", "--dest", busName,
    "--object-path", "/org/mpris/MediaPlayer2", "--method", "org.freedesktop.DBus.Properties.Get",
    "org.mpris.MediaPlayer2.Player", "PlaybackStatus",
  );
  return out.match(/'(\w+)'/)?.[1];
}

// Starts mpv looping a silence tagged with the title and artist; killed with the test.
export async function startMpv(t, desktop, { title, artist, file = "silence.wav" }) {
  const music = path.join(desktop.home, file);
  await writeFile(music, taggedSilence(title, artist));
  const player = spawn(
    "mpv",
    ["--idle=no", "--ao=null", "--vo=null", "--no-terminal", "--loop=inf", music],
    { env: desktop.env, stdio: "ignore" },
  );
  t.after(() => player.kill("SIGKILL"));
  return player;
}

// Starts mpv on a named pipe in `folder`: it names the file (its name as the title) until
// `play` writes a tagged silence into the pipe, and then the tag's title. Killed with the test.
export async function startMpvOnPipe(t, desktop, { folder, file = "song.wav" }) {
  const pipe = path.join(folder, file);
  await desktop.x("mkfifo", pipe);
  const player = spawn("mpv", ["--idle=no", "--ao=null", "--vo=null", "--no-terminal", pipe], {
    env: desktop.env,
    stdio: "ignore",
  });
  t.after(() => player.kill("SIGKILL"));
  return { player, play: ({ title, artist }) => writeFile(pipe, taggedSilence(title, artist)) };
}
