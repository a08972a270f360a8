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
// - cover-flood: a playing track whose player names another cover 20 times a second for a
//   minute (CAPSULON_BENCH_FLOOD_SECONDS), cycling through four noisy 500 × 500 PNGs, then a
//   final one. CPU of the program and every process it started (its web processes) during
//   the flood, in % of one core; growth of program and web process; the longest and the
//   median and 95th-percentile page answer; whether the final cover is the one shown, and how long after it
//   was named.
// Compare a build with another one (before/after) one after the other on the same machine.
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { installFakeBrowser, startDesktop, waitFor } from "../tests/e2e/desktop.mjs";
import { listenOnLoopback, startFloodingService } from "../tests/e2e/flooding_service.mjs";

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

// Every process: its parent, name and CPU ticks so far.
async function processTable() {
  const table = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      table.set(Number(entry), {
        ppid: Number(fields[1]),
        name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")),
        ticks: Number(fields[11]) + Number(fields[12]),
      });
    } catch {}
  }
  return table;
}

const descendsFrom = (table, pid, ancestor) => {
  for (let p = pid; p > 1; p = table.get(p)?.ppid ?? 0) if (p === ancestor) return true;
  return false;
};

// The program's web process: a descendant named WebKitWebProcess.
async function webProcessPid(programPid) {
  const table = await processTable();
  for (const [pid, info] of table) {
    if (info.name.startsWith("WebKitWebProces") && descendsFrom(table, pid, programPid)) return pid;
  }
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

// Runs `body` with the program's AI panel open against `service`; `ask` sends a message.
// The program and the service end afterwards.
async function withAiPanel(service, body) {
  const desktop = await withSettings({ ai_api_url: `${service.origin}/v1`, ai_api_key: "sk-bench", ai_model: "bench" });
  try {
    await desktop.startProbe();
    const page = (script) => desktop.probe("main", script);
    await desktop.openAiPanel();
    const ask = () =>
      page(`(() => { document.getElementById('agent-input').value = '说吧';
        document.getElementById('agent-send-btn').click(); return true; })()`);
    await body({ desktop, page, ask });
  } finally {
    await desktop.stop();
    await service.close();
  }
}

async function floodCase() {
  const service = await startFloodingService();
  await withAiPanel(service, async ({ desktop, page, ask }) => {
    const stop = watchAnswers(desktop);
    await ask();
    await waitFor(() => service.state.flooded, { timeout: 600000, what: "the flood" });
    const clicked = Date.now();
    await page("document.getElementById('agent-stop-btn').click(), true");
    await waitFor(async () => ["已停止", "就绪"].includes(await page("document.getElementById('agent-status-label').textContent")), {
      timeout: 600000,
      what: "the stop",
    });
    const stopMs = Date.now() - clicked;
    console.log(`flood: stop shown ${stopMs} ms after the click; longest page answer ${await stop()} ms`);
  });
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
  return listenOnLoopback(server, state);
}

async function hugeCase() {
  const service = await startEndlessService();
  await withAiPanel(service, async ({ desktop, page, ask }) => {
    const before = await memory(desktop);
    const stop = watchAnswers(desktop);
    const sent = Date.now();
    await ask();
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
  });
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

// CPU seconds used so far by `pid` and every process under it.
async function treeCpuSeconds(pid) {
  const table = await processTable();
  let ticks = 0;
  for (const [candidate, info] of table) if (descendsFrom(table, candidate, pid)) ticks += info.ticks;
  return ticks / 100; // USER_HZ
}

async function coverFloodCase() {
  const seconds = Number(process.env.CAPSULON_BENCH_FLOOD_SECONDS ?? 60);
  const desktop = await startDesktop();
  try {
    await desktop.writeSettings({ lyric_mode: "info" });
    const covers = [];
    for (let i = 0; i < 4; i += 1) {
      covers.push(path.join(desktop.home, `cover-${i}.png`));
      await desktop.x("convert", "-size", "500x500", "xc:", "+noise", "Random", "-depth", "8", covers[i]);
    }
    // The final cover is plain blue, so that it can be told from the noisy ones.
    covers.push(path.join(desktop.home, "final.png"));
    await desktop.x("convert", "-size", "500x500", "xc:blue", covers[4]);
    await desktop.startProbe();
    const player = spawn("/usr/bin/python3", [path.join(here, "../tests/e2e/fake_player.py"), "封面", "歌手", "200000", covers[0]], {
      env: desktop.env,
      stdio: ["pipe", "pipe", "ignore"],
    });
    let said = "";
    player.stdout.on("data", (chunk) => (said += chunk.toString()));
    const shownCover = () => desktop.probe("main", "document.getElementById('vinyl-cover').style.backgroundImage");
    await waitFor(async () => (await shownCover()).startsWith('url("data:'), { what: "the first cover" });
    const firstCover = await shownCover();
    await new Promise((resolve) => setTimeout(resolve, 3000)); // settle
    const before = await memory(desktop);
    const cpuBefore = await treeCpuSeconds(desktop.program.pid);
    const started = Date.now();
    const answers = [];
    let watching = true;
    const watcher = (async () => {
      while (watching) {
        const asked = Date.now();
        await desktop.probe("main", "1");
        answers.push(Date.now() - asked);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    })();
    player.stdin.write(JSON.stringify({ flood: covers.slice(0, 4), per_second: 20, seconds, final: covers[4] }) + "\n");
    await waitFor(() => said.includes("flood done"), { timeout: (seconds + 600) * 1000, what: "the end of the flood" });
    const flooded = Date.now();
    const cpu = (await treeCpuSeconds(desktop.program.pid)) - cpuBefore;
    const after = await memory(desktop);
    watching = false;
    await watcher;
    // The final cover is the one named last: shown once the page's cover stops changing
    // to anything but the one it settles on; compared with the first cover's look.
    let last = await shownCover();
    let steadySince = Date.now();
    while (Date.now() - steadySince < 3000) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      const now = await shownCover();
      if (now !== last) {
        last = now;
        steadySince = Date.now();
      }
    }
    const finalShownAfter = steadySince - flooded;
    const shownFile = path.join(desktop.home, "shown.img");
    await writeFile(shownFile, Buffer.from(last.slice(last.indexOf(",") + 1, -2), "base64"));
    const [r, g, b] = (await desktop.x("convert", shownFile, "-resize", "1x1!", "-depth", "8", "txt:-"))
      .match(/\((\d+),(\d+),(\d+)/).slice(1).map(Number);
    const finalShown = b > 200 && r < 60 && g < 60;
    answers.sort((a, b) => a - b);
    const wall = (flooded - started) / 1000;
    console.log(`cover-flood: ${seconds} s at 20 covers a second; CPU ${((cpu / wall) * 100).toFixed(1)} % of one core ` +
      `(program and its web processes); growth: program ${mib(after.program - before.program)}, ` +
      `web process ${mib(after.web - before.web)}; page answers: median ${answers[answers.length >> 1]} ms, ` +
      `95th percentile ${answers[Math.floor(answers.length * 0.95)]} ms, ` +
      `longest ${answers[answers.length - 1]} ms over ${answers.length} probes; the cover shown at the end is ` +
      `${finalShown ? "the final one" : last === firstCover ? "still the first one" : "another one"}, settled ` +
      `${finalShownAfter} ms after the end of the flood`);
    player.kill("SIGKILL");
  } finally {
    await desktop.stop();
  }
}

const cases = { clipboard: clipboardCase, flood: floodCase, huge: hugeCase, cover: coverCase, "cover-flood": coverFloodCase };
for (const [name, run] of Object.entries(cases)) {
  if (!only || only === name) await run();
}
process.exit(0);
