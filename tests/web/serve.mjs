// Static server for the built pages on 127.0.0.1, with the same path-to-file mapping and
// content types as the program's own scheme handler (src/app/assets.cpp).
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";

const TYPE_BY_SUFFIX = {
  js: "text/javascript",
  mjs: "text/javascript",
  css: "text/css",
  html: "text/html",
  svg: "image/svg+xml",
};

function looksLikeHtml(bytes) {
  const start = bytes.subarray(0, 64).toString("latin1").replace(/^\uFEFF|^\xEF\xBB\xBF/, "").trimStart().toLowerCase();
  return ["<!doctype html", "<html", "<head", "<body"].some((p) => {
    if (!start.startsWith(p)) return false;
    const next = start.charAt(p.length);
    return next === "" || next === ">" || /\s/.test(next);
  });
}

export function contentType(bytes, requestPath) {
  if (looksLikeHtml(bytes)) return "text/html";
  const magic = bytes.subarray(0, 4).toString("latin1");
  if (magic === "wOFF" || magic === "wOF2") return "application/font-woff";
  if (magic === "\x00\x01\x00\x00" || magic === "true") return "application/font-sfnt";
  const name = requestPath.slice(requestPath.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  const suffix = dot >= 0 ? name.slice(dot + 1) : "";
  return TYPE_BY_SUFFIX[suffix] ?? "application/octet-stream";
}

// Decodes %XX escapes to bytes; a malformed escape stays as it is.
function decodePercent(text) {
  const input = Buffer.from(text, "utf8");
  const out = [];
  const hex = (b) => (b >= 48 && b <= 57) || (b >= 65 && b <= 70) || (b >= 97 && b <= 102);
  for (let i = 0; i < input.length; i++) {
    if (input[i] === 37 && i + 2 < input.length && hex(input[i + 1]) && hex(input[i + 2])) {
      out.push(parseInt(String.fromCharCode(input[i + 1], input[i + 2]), 16));
      i += 2;
    } else {
      out.push(input[i]);
    }
  }
  return Buffer.from(out).toString("utf8");
}

// Request path -> candidate keys, in the order the handler tries them.
export function candidateKeys(requestPath) {
  let p = requestPath;
  const cut = p.search(/[?#]/);
  if (cut >= 0) p = p.slice(0, cut);
  if (p.endsWith("/")) p = p.slice(0, -1);
  p = decodePercent(p);
  if (p === "") p = "index.html";
  if (!p.startsWith("/")) p = `/${p}`;
  return [p, `${p}.html`, `${p}/index.html`, "/index.html"];
}

async function readKey(root, key) {
  // Keys name files inside the folder only; anything that climbs out is simply not a key.
  const file = path.resolve(root, `.${key}`);
  if (!file.startsWith(root + path.sep)) return null;
  try {
    return await readFile(file);
  } catch {
    return null;
  }
}

export async function startServer(distDir) {
  const root = path.resolve(distDir);
  const server = createServer(async (req, res) => {
    const requestPath = req.url ?? "/";
    for (const key of candidateKeys(requestPath)) {
      const bytes = await readKey(root, key);
      if (bytes) {
        res.writeHead(200, {
          "Content-Type": contentType(bytes, requestPath.replace(/[?#].*$/, "")),
          "Content-Length": bytes.length,
          "Cache-Control": "no-store",
        });
        res.end(bytes);
        return;
      }
    }
    res.writeHead(404, { "Content-Type": "text/plain" });
    res.end(`asset not found: ${candidateKeys(requestPath)[0]}`);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const { port } = server.address();
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}
