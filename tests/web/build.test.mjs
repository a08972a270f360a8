// The page build's output: reproducible, self-consistent, and usable by a real browser.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { startPage } from "./harness.mjs";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const scratch = mkdtempSync(path.join(tmpdir(), "capsulon-build-test-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

async function buildInto(name) {
  const out = path.join(scratch, name);
  await promisify(execFile)(process.execPath, [path.join(repoRoot, "web", "build.mjs"), out], { cwd: repoRoot });
  return out;
}

function filesOf(dir, prefix = "") {
  const files = {};
  for (const entry of readdirSync(path.join(dir, prefix), { withFileTypes: true })) {
    const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) Object.assign(files, filesOf(dir, rel));
    else files[rel] = readFileSync(path.join(dir, rel));
  }
  return files;
}

test("the same sources build to the same names and bytes, and a rebuild drops stale files", async () => {
  const first = await buildInto("first");
  writeFileSync(path.join(first, "assets", "main-stale000.js"), "old");
  await buildInto("first");
  const second = await buildInto("second");
  const a = filesOf(first);
  const b = filesOf(second);
  assert.deepEqual(Object.keys(a).sort(), Object.keys(b).sort());
  for (const name of Object.keys(a)) assert.ok(a[name].equals(b[name]), `${name} differs`);
  assert.ok(!("assets/main-stale000.js" in a));

  // Every hashed name carries the first 8 characters of its content's URL-safe SHA-256.
  for (const [name, bytes] of Object.entries(a)) {
    if (!name.startsWith("assets/")) continue;
    const match = /-([A-Za-z0-9_-]{8})\.[a-z0-9]+$/.exec(name);
    assert.ok(match, `${name} has no token`);
    assert.equal(match[1], createHash("sha256").update(bytes).digest("base64url").slice(0, 8), name);
  }
  const names = Object.keys(a);
  assert.equal(names.filter((n) => /^assets\/KaTeX_.*\.(woff2|woff|ttf)$/.test(n)).length, 59);
  assert.ok(!names.some((n) => n.startsWith("assets/KaTeX_Size3-Regular-") && n.endsWith(".woff2")));
  for (const page of ["main", "settings", "event"]) {
    assert.equal(names.filter((n) => new RegExp(`^assets/${page}-[A-Za-z0-9_-]{8}\\.js$`).test(n)).length, 1, page);
  }
});

test("the capsule page loads its stylesheet and KaTeX faces, the WOFF2 files first", async () => {
  const host = await startPage("index.html");
  try {
    const responses = [];
    host.page.on("response", (r) => responses.push({ url: r.url(), status: r.status(), type: r.headers()["content-type"] }));
    const loaded = await host.page.evaluate(async () => {
      const sheet = document.querySelector('link[rel="stylesheet"]').sheet;
      const faces = [...sheet.cssRules].filter((r) => r instanceof CSSFontFaceRule).length;
      const main = await document.fonts.load('16px "KaTeX_Main"');
      const size3 = await document.fonts.load('16px "KaTeX_Size3"');
      return { faces, main: main.length, size3: size3.length };
    });
    assert.deepEqual(loaded, { faces: 20, main: 1, size3: 1 });
    const fonts = responses.filter((r) => r.url.includes("/assets/KaTeX_"));
    assert.ok(fonts.length >= 1);
    for (const font of fonts) {
      assert.equal(font.status, 200, font.url);
      assert.match(font.url, /\.woff2$/);
      assert.equal(font.type, "application/font-woff");
    }
    assert.ok(!fonts.some((f) => f.url.includes("KaTeX_Size3")), "Size3 comes from the stylesheet itself");
  } finally {
    await host.close();
  }
});
