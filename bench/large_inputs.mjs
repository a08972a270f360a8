// Large and stuck inputs on the real program under a private desktop (Xvfb, openbox,
// picom, its own bus), with figures a test cannot hold to on a loaded machine:
//
//   CAPSULON_BINARY_DIR=build node bench/large_inputs.mjs            # every case
//   CAPSULON_BINARY_DIR=build node bench/large_inputs.mjs clipboard  # one case
//
// Cases:
// - clipboard: a copied 5 MiB web server log with 133,000 links. Longest page answer
//   (a probe every 100 ms) from the copy until the notice, and from the click on the
//   notice until the list shows; Alt+O until the address reaches the default browser;
//   growth of the program and of its web process.
// - flood: a chat service streams 2 MB of answer in 40,000 pieces as fast as it can.
//   Longest page answer during the flood, and from the click on stop until the label
//   says the answer stopped.
// - huge: a chat service streams an answer without end (64 KiB pieces, up to 1 GiB) as
//   fast as the program reads. What it sent until the program hung up, the time until the
//   label says the answer is done, the characters the page shows then and 10 s later, and
//   growth of the program and of its web process.
// - cover: a PNG that declares 15000 × 15000 pixels, then a noisy 1600 × 1600 PNG (7.7 MB), as the
//   cover of a playing track; growth of both processes and the longest page answer.
// Compare a build with another one (before/after) one after the other on the same machine.
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { installFakeBrowser, startDesktop, waitFor } from "../tests/e2e/desktop.mjs";
import { startFloodingService } from "../tests/e2e/flooding_service.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const only = process.argv[2];

async function residentMiB(pid) {
  try {
    const status = await readFile(`/proc/${pid}/status`, "utf8");
    return Number(status.match(/^VmRSS:\s+(\d+) kB/m)[1]) / 1024;
  } catch {
    return NaN;
  }
}

// The program's web process: a descendant named WebKitWebProcess.
async function webProcessPid(programPid) {
  const parents = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), { ppid: Number(fields[1]), name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) });
    } catch {}
  }
  const descends = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p)?.ppid ?? 0) if (p === programPid) return true;
    return false;
  };
  for (const [pid, info] of parents) if (info.name.startsWith("WebKitWebProces") && descends(pid)) return pid;
  return null;
}

// Probes the page every 100 ms until stopped; the longest wait for an answer, in ms.
function watchAnswers(desktop) {
  let longest = 0;
  let running = true;
  const loop = (async () => {
    while (running) {
      const started = Date.now();
      await desktop.probe("main", "1");
      longest = Math.max(longest, Date.now() - started);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  return async () => {
    running = false;
    await loop;
    return longest;
  };
}

async function memory(desktop) {
  const web = await webProcessPid(desktop.program.pid);
  return { program: await residentMiB(desktop.program.pid), web: web ? await residentMiB(web) : NaN };
}

const mib = (value) => `${value.toFixed(1)} MiB`;

async function withSettings(settings) {
  const desktop = await startDesktop();
  const folder = path.join(desktop.env.XDG_CONFIG_HOME, "capsulon");
  await mkdir(folder, { recursive: true, mode: 0o700 });
  await writeFile(path.join(folder, "settings.json"), JSON.stringify(settings), { mode: 0o600 });
  return desktop;
}

async function clipboardCase() {
  const desktop = await withSettings({ clipboard_enabled: true, shortcut_key: "Alt+O" });
  try {
    const opened = await installFakeBrowser(desktop);
    await desktop.startProbe();
    const before = await memory(desktop);
    let log = "";
    for (let i = 0; i < 133000; i += 1) {
      log += `203.0.113.${i % 250} - - [16/Dec/2026:10:00:00 +0000] "GET https://example.com/item/${i} HTTP/1.1" 200\n`;
    }
    let stop = watchAnswers(desktop);
    const copy = spawn("xclip", ["-selection", "clipboard"], { env: desktop.env, stdio: ["pipe", "ignore", "ignore"] });
    const copied = Date.now();
    copy.stdin.end(log);
    await waitFor(async () => (await desktop.probe("main", "document.getElementById('notice-msg').textContent")).startsWith("检测到"), {
      timeout: 600000,
      what: "the notice",
    });
    const noticeMs = Date.now() - copied;
    const noticeWait = await stop();
    stop = watchAnswers(desktop);
    const clicked = Date.now();
    await desktop.probe("main", "document.getElementById('notice-area').click(), true");
    const rows = await waitFor(() => desktop.probe("main", "document.querySelectorAll('#url-list .url-item').length"), {
      timeout: 600000,
      what: "the list",
    });
    const listMs = Date.now() - clicked;
    const listWait = await stop();
    const pressed = Date.now();
    await desktop.x("xdotool", "key", "alt+o");
    await waitFor(async () => (await opened()).length > 0, { timeout: 600000, what: "the browser" });
    const hotKeyMs = Date.now() - pressed;
    const after = await memory(desktop);
    copy.kill("SIGKILL");
    console.log(`clipboard: notice after ${noticeMs} ms (longest page answer ${noticeWait} ms); ` +
      `${rows} rows listed ${listMs} ms after the click (longest page answer ${listWait} ms); ` +
      `Alt+O to browser ${hotKeyMs} ms; growth: program ${mib(after.program - before.program)}, ` +
      `web process ${mib(after.web - before.web)}`);
  } finally {
    await desktop.stop();
  }
}

async function floodCase() {
  const service = await startFloodingService();
  const desktop = await withSettings({ ai_api_url: `${service.origin}/v1`, ai_api_key: "sk-bench", ai_model: "bench" });
  try {
    await desktop.startProbe();
    const page = (script) => desktop.probe("main", script);
    await desktop.openAiPanel();
    const stop = watchAnswers(desktop);
    await page(`(() => { document.getElementById('agent-input').value = '说吧';
      document.getElementById('agent-send-btn').click(); return true; })()`);
    await waitFor(() => service.state.flooded, { timeout: 600000, what: "the flood" });
    const clicked = Date.now();
    await page("document.getElementById('agent-stop-btn').click(), true");
    await waitFor(async () => ["已停止", "就绪"].includes(await page("document.getElementById('agent-status-label').textContent")), {
      timeout: 600000,
      what: "the stop",
    });
    const stopMs = Date.now() - clicked;
    console.log(`flood: stop shown ${stopMs} ms after the click; longest page answer ${await stop()} ms`);
  } finally {
    await desktop.stop();
    await service.close();
  }
}

// An answer without end: 64 KiB pieces as fast as the connection takes them, up to 1 GiB.
async function startEndlessService() {
  const state = { sent: 0, closed: false };
  const server = createServer((request, response) => {
    request.resume();
    request.on("end", async () => {
      response.writeHead(200, { "Content-Type": "text/event-stream" });
      response.on("close", () => (state.closed = true));
      const piece = Buffer.from(`data: ${JSON.stringify({ choices: [{ delta: { content: "答".repeat(21845) } }] })}\n\n`);
      const writable = () =>
        new Promise((resolve) => {
          const done = () => {
            response.off("drain", done);
            response.off("close", done);
            resolve();
          };
          response.on("drain", done);
          response.on("close", done);
        });
      while (!state.closed && state.sent < 1024 * 1024 * 1024) {
        state.sent += piece.length;
        if (!response.write(piece)) await writable();
      }
      response.end();
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    state,
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

async function hugeCase() {
  const service = await startEndlessService();
  const desktop = await withSettings({ ai_api_url: `${service.origin}/v1`, ai_api_key: "sk-bench", ai_model: "bench" });
  try {
    await desktop.startProbe();
    const page = (script) => desktop.probe("main", script);
    await desktop.openAiPanel();
    const before = await memory(desktop);
    const stop = watchAnswers(desktop);
    const sent = Date.now();
    await page(`(() => { document.getElementById('agent-input').value = '说吧';
      document.getElementById('agent-send-btn').click(); return true; })()`);
    await waitFor(() => service.state.closed, { timeout: 600000, what: "the program to hang up" });
    const hungUpMs = Date.now() - sent;
    await waitFor(async () => (await page("document.getElementById('agent-status-label').textContent")) === "就绪", {
      timeout: 600000,
      what: "the answer to end",
    });
    const doneMs = Date.now() - sent;
    const shown = () =>
      page("document.querySelector('#agent-messages > .agent-message.assistant:last-child .message-content')?.textContent.length ?? 0");
    const shownAtDone = await shown();
    await new Promise((resolve) => setTimeout(resolve, 10000));
    const shownLater = await shown();
    const after = await memory(desktop);
    console.log(`huge: ${mib(service.state.sent / 1024 / 1024)} sent, hung up after ${hungUpMs} ms; ` +
      `"就绪" after ${doneMs} ms with ${shownAtDone} characters shown, ${shownLater} 10 s later; ` +
      `longest page answer ${await stop()} ms; growth: program ${mib(after.program - before.program)}, ` +
      `web process ${mib(after.web - before.web)}`);
  } finally {
    await desktop.stop();
    await service.close();
  }
}

// A 1 × 1 PNG whose header says `side` × `side`, with a valid checksum.
function pngDeclaring(side) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const out = Buffer.alloc(8 + data.length + 4);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header),
    chunk("IDAT", Buffer.from([0x78, 0x9c, 0x63, 0, 0, 0, 1, 0, 1])), chunk("IEND", Buffer.alloc(0))]);
}

async function coverCase() {
  for (const kind of ["declares 15000×15000", "noisy 1600×1600"]) {
    const desktop = await startDesktop();
    try {
      const cover = path.join(desktop.home, "cover.png");
      if (kind.startsWith("declares")) await writeFile(cover, pngDeclaring(15000));
      else await desktop.x("convert", "-size", "1600x1600", "xc:", "+noise", "Random", "-depth", "8", cover);
      await desktop.startProbe();
      const before = await memory(desktop);
      const stop = watchAnswers(desktop);
      const player = spawn("/usr/bin/python3", [path.join(here, "../tests/e2e/fake_player.py"), "封面", "歌手", "200000", cover], {
        env: desktop.env,
        stdio: ["ignore", "ignore", "ignore"],
      });
      await waitFor(() => desktop.probe("main", "document.getElementById('lyric-meta').textContent.length > 0"), { what: "the track" });
      await new Promise((resolve) => setTimeout(resolve, 5000));
      const after = await memory(desktop);
      const cover64 = await desktop.probe("main", "document.getElementById('vinyl-cover').style.backgroundImage.length");
      player.kill("SIGKILL");
      console.log(`cover ${kind}: sent ${cover64} characters; longest page answer ${await stop()} ms; ` +
        `growth: program ${mib(after.program - before.program)}, web process ${mib(after.web - before.web)}`);
    } finally {
      await desktop.stop();
    }
  }
}

const cases = { clipboard: clipboardCase, flood: floodCase, huge: hugeCase, cover: coverCase };
for (const [name, run] of Object.entries(cases)) {
  if (!only || only === name) await run();
}
process.exit(0);
