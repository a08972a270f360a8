// Builds the two pages into a folder that the asset-table generator embeds.
//
//   node web/build.mjs [outdir]      (default web/dist)
//
// Output:
//   /index.html, /settings.html
//   /assets/event-TOKEN.js       the bridge module, imported by both page scripts as "./event-TOKEN.js"
//   /assets/main-TOKEN.js        capsule page script (web/src/main.js)
//   /assets/settings-TOKEN.js    settings page script (web/src/settings.js)
//   /assets/main-TOKEN.css       web/styles/main.css followed by KaTeX's stylesheet
//   /assets/KaTeX_<Face>-TOKEN.<woff2|woff|ttf>
//
// TOKEN is the first 8 characters of the URL-safe Base64 SHA-256 of the file, so the same
// inputs always give the same bytes and names.
//
// Templates name their sources by path relative to web/ ("src/main.js", "./src/main.js" or
// "/src/main.js", likewise "styles/main.css"); those references are rewritten to the hashed
// names. A page whose template lacks its script tag, its module preload or (capsule page) its
// stylesheet link gets them added at the end of <head>.

import { build } from "esbuild";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const webDir = path.dirname(fileURLToPath(import.meta.url));
const outDir = path.resolve(process.argv[2] ?? path.join(webDir, "dist"));
const require = createRequire(import.meta.url);
const katexDist = path.dirname(require.resolve("katex/dist/katex.min.css"));

const BRIDGE = path.join(webDir, "src", "bridge.js");
const TARGET = ["es2022", "chrome100", "safari16"];

// The one inlined font: its WOFF2 travels inside the stylesheet and is not emitted as a file.
const INLINED_FONT = "KaTeX_Size3-Regular.woff2";

// Carried at the top of the bridge module: where a webview lacks native `modulepreload`, fetch
// each preload link's target itself with the link's integrity, referrer policy and credentials.
const MODULEPRELOAD_FALLBACK = `(()=>{const s=document.createElement("link").relList;\
if(s&&s.supports&&s.supports("modulepreload"))return;\
const p=l=>{if(l.ep)return;l.ep=!0;const o={};if(l.integrity)o.integrity=l.integrity;\
if(l.referrerPolicy)o.referrerPolicy=l.referrerPolicy;\
o.credentials=l.crossOrigin==="use-credentials"?"include":l.crossOrigin==="anonymous"?"omit":"same-origin";\
fetch(l.href,o)};\
for(const l of document.querySelectorAll('link[rel="modulepreload"]'))p(l);\
new MutationObserver(m=>{for(const r of m)for(const n of r.addedNodes)\
if(n.tagName==="LINK"&&n.rel==="modulepreload")p(n)}).observe(document,{childList:!0,subtree:!0})})();`;

function token(bytes) {
  return createHash("sha256").update(bytes).digest("base64url").slice(0, 8);
}

function hashedName(base, ext, bytes) {
  return `${base}-${token(bytes)}.${ext}`;
}

async function bundleScript(entry, bridgeImport) {
  const external = {
    name: "bridge-as-module",
    setup(b) {
      // Every import that resolves to the bridge becomes the shared module next to the page script.
      b.onResolve({ filter: /bridge(\.js)?$/ }, (args) => {
        if (args.kind === "entry-point") return undefined;
        const resolved = path.resolve(args.resolveDir, args.path);
        const candidates = [resolved, `${resolved}.js`];
        if (candidates.includes(BRIDGE)) return { path: bridgeImport, external: true };
        return undefined;
      });
    },
  };
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    format: "esm",
    target: TARGET,
    minify: true,
    legalComments: "none",
    charset: "utf8",
    write: false,
    outdir: "out",
    plugins: bridgeImport ? [external] : [],
    banner: bridgeImport ? undefined : { js: MODULEPRELOAD_FALLBACK },
    logLevel: "warning",
  });
  const js = result.outputFiles.find((f) => f.path.endsWith(".js"));
  return Buffer.from(js.contents);
}

async function bundleStyles(entry) {
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    minify: true,
    legalComments: "none",
    charset: "utf8",
    write: false,
    outdir: "out",
    external: ["/assets/*", "data:*"],
    logLevel: "warning",
  });
  const css = result.outputFiles.find((f) => f.path.endsWith(".css"));
  return Buffer.from(css.contents).toString("utf8");
}

// KaTeX's stylesheet with each url(fonts/...) pointed at a hashed file (or inlined).
function katexStyles(emit) {
  const css = readFileSync(path.join(katexDist, "katex.min.css"), "utf8");
  const rewritten = css.replace(/url\(fonts\/(KaTeX_[A-Za-z0-9-]+)\.(woff2|woff|ttf)\)/g, (_m, face, ext) => {
    const file = `${face}.${ext}`;
    const bytes = readFileSync(path.join(katexDist, "fonts", file));
    if (file === INLINED_FONT) return `url(data:font/woff2;base64,${bytes.toString("base64")})`;
    const name = hashedName(face, ext, bytes);
    emit(`assets/${name}`, bytes);
    return `url(/assets/${name})`;
  });
  // Every face must list WOFF2, WOFF, TrueType in that order and block while loading.
  const faces = rewritten.match(/@font-face\{[^}]*\}/g) ?? [];
  if (faces.length !== 20) throw new Error(`expected 20 KaTeX font faces, found ${faces.length}`);
  for (const face of faces) {
    if (!face.includes("font-display:block")) throw new Error(`font face without font-display:block: ${face}`);
    const formats = [...face.matchAll(/format\("([a-z0-9]+)"\)/g)].map((m) => m[1]).join(",");
    if (formats !== "woff2,woff,truetype") throw new Error(`font face sources out of order: ${face}`);
  }
  if (/url\(fonts\//.test(rewritten)) throw new Error("unrewritten KaTeX font reference");
  return rewritten;
}

// Replaces src/href values that name a source file with the hashed asset path.
function rewriteReferences(html, refs) {
  return html.replace(/\b(src|href)\s*=\s*(["'])([^"']*)\2/g, (whole, attr, quote, value) => {
    const normal = value.replace(/^\.?\//, "");
    const target = refs[normal];
    return target ? `${attr}=${quote}${target}${quote}` : whole;
  });
}

function ensureInHead(html, snippet, present) {
  if (present) return html;
  if (!/<\/head>/i.test(html)) throw new Error("page template has no </head>");
  return html.replace(/<\/head>/i, `  ${snippet}\n</head>`);
}

function buildPage(template, { script, event, stylesheet, refs }) {
  let html = rewriteReferences(template, refs);
  const hasScript = new RegExp(`<script[^>]*src=["']${script}["']`).test(html);
  const hasPreload = new RegExp(`<link[^>]*rel=["']modulepreload["'][^>]*href=["']${event}["']`).test(html) ||
    new RegExp(`<link[^>]*href=["']${event}["'][^>]*rel=["']modulepreload["']`).test(html);
  html = ensureInHead(html, `<script type="module" src="${script}"></script>`, hasScript);
  if (!hasPreload) {
    // Right before the page script, so the bridge is fetched alongside it.
    const scriptTag = new RegExp(`([ \\t]*)(<script[^>]*src=["']${script}["'])`);
    html = html.replace(scriptTag, `$1<link rel="modulepreload" href="${event}">\n$1$2`);
  }
  if (stylesheet) {
    const hasStyles = html.includes(`href="${stylesheet}"`) || html.includes(`href='${stylesheet}'`);
    html = ensureInHead(html, `<link rel="stylesheet" href="${stylesheet}">`, hasStyles);
  }
  return html;
}

async function main() {
  const files = new Map(); // relative path -> bytes
  const emit = (rel, bytes) => files.set(rel, bytes);

  const bridge = await bundleScript(BRIDGE, null);
  const eventName = hashedName("event", "js", bridge);
  emit(`assets/${eventName}`, bridge);

  const scripts = {};
  for (const page of ["main", "settings"]) {
    const bytes = await bundleScript(path.join(webDir, "src", `${page}.js`), `./${eventName}`);
    scripts[page] = `/assets/${hashedName(page, "js", bytes)}`;
    emit(scripts[page].slice(1), bytes);
  }

  const own = await bundleStyles(path.join(webDir, "styles", "main.css"));
  const css = Buffer.from(`${own.trimEnd()}\n${katexStyles(emit)}`, "utf8");
  const stylesheet = `/assets/${hashedName("main", "css", css)}`;
  emit(stylesheet.slice(1), css);

  const event = `/assets/${eventName}`;
  const refs = {
    "src/main.js": scripts.main,
    "src/settings.js": scripts.settings,
    "src/bridge.js": event,
    "styles/main.css": stylesheet,
  };
  const pages = [
    ["index.html", { script: scripts.main, event, stylesheet, refs }],
    ["settings.html", { script: scripts.settings, event, stylesheet: null, refs }],
  ];
  for (const [name, options] of pages) {
    const template = readFileSync(path.join(webDir, name), "utf8");
    emit(name, Buffer.from(buildPage(template, options), "utf8"));
  }

  // Only what this build writes is cleared, so a stale hashed file never lingers.
  mkdirSync(outDir, { recursive: true });
  rmSync(path.join(outDir, "assets"), { recursive: true, force: true });
  for (const entry of readdirSync(outDir)) {
    if (entry.endsWith(".html")) rmSync(path.join(outDir, entry), { force: true });
  }
  mkdirSync(path.join(outDir, "assets"), { recursive: true });
  for (const [rel, bytes] of [...files].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) {
    writeFileSync(path.join(outDir, rel), bytes);
  }
  console.log(`web build: ${files.size} files in ${outDir}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
