// A chat-completions service on loopback that floods whoever asks with small answer pieces,
// shared by the flood test and the large-input benchmark.
import { createServer } from "node:http";

// 2 MB of answer as 40,000 pieces written as fast as the connection takes them, then a
// piece every 100 ms until the program hangs up.
export async function startFloodingService() {
  const state = { flooded: false, closed: false };
  const server = createServer((request, response) => {
    request.resume();
    request.on("end", async () => {
      response.writeHead(200, { "Content-Type": "text/event-stream" });
      response.on("close", () => (state.closed = true));
      const piece = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;
      let chunk = "";
      for (let i = 0; i < 40000; i += 1) {
        chunk += piece(`第${String(i).padStart(5, "0")}段 ${"x".repeat(38)}`);
        if (chunk.length > 64 * 1024) {
          if (!response.write(chunk)) await new Promise((resolve) => response.once("drain", resolve));
          chunk = "";
        }
      }
      response.write(chunk);
      state.flooded = true;
      const trickle = setInterval(() => {
        if (state.closed) clearInterval(trickle);
        else response.write(piece("."));
      }, 100);
    });
  });
  return listenOnLoopback(server, state);
}

// Starts `server` on a free loopback port; `close` also ends the connections still open.
export async function listenOnLoopback(server, state) {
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
