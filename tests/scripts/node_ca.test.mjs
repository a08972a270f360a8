// Every Node the scripts start trusts the system's certificate store: an
// authority added to it (a company proxy's, say) is accepted by node and npm
// in the scripts' environment, though Node's own list does not hold it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const repoRoot = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");

let scratch;
let server;
let address;
let store;

// A private authority, and a certificate for 127.0.0.1 that only it signed.
async function makeAuthority(folder) {
  const file = (name) => path.join(folder, name);
  const openssl = (...args) => run("openssl", args, { cwd: folder });
  await openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
    "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Capsulon Test Gateway CA");
  await openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
    "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1");
  await writeFile(file("server.ext"), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  await openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
    "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "server.ext");
  return { ca: file("ca.crt"), key: file("server.key"), cert: file("server.crt") };
}

before(async () => {
  scratch = await mkdtemp(path.join(tmpdir(), "capsulon-ca-"));
  const authority = await makeAuthority(scratch);
  // A system-style store: one bundle file, as update-ca-certificates writes it.
  const certs = path.join(scratch, "etc/ssl/certs");
  await mkdir(certs, { recursive: true });
  store = path.join(certs, "ca-certificates.crt");
  await writeFile(store, await readFile(authority.ca));
  server = https.createServer(
    { key: await readFile(authority.key), cert: await readFile(authority.cert) },
    (request, response) => {
      response.writeHead(200, { "content-type": "application/json" });
      response.end("{}");
    },
  );
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  address = `https://127.0.0.1:${server.address().port}/`;
});

after(async () => {
  server?.close();
  await rm(scratch, { recursive: true, force: true });
});

// A command in the scripts' environment (scripts/node-path.sh sourced, as every
// script does), or without it, on a machine whose store is the private one.
async function shell(command, { scriptsEnvironment }) {
  const env = { ...process.env, HOME: scratch, SSL_CERT_FILE: store, npm_config_cache: path.join(scratch, "npm") };
  delete env.NODE_EXTRA_CA_CERTS;
  delete env.npm_config_cafile;
  const prefix = scriptsEnvironment ? ". scripts/node-path.sh && " : "";
  try {
    const { stdout, stderr } = await run("bash", ["-c", prefix + command], { cwd: repoRoot, env, timeout: 60000 });
    return { code: 0, output: stdout + stderr };
  } catch (error) {
    return { code: error.code, output: `${error.stdout}${error.stderr}` };
  }
}

const fetchWithNode = `node -e '
  require("https").get(process.argv[1], (response) => process.exit(response.statusCode === 200 ? 0 : 3))
    .on("error", (error) => { console.error(error.code); process.exit(2); });' `;

test("node in the scripts' environment accepts a server certified only by the system store", async () => {
  const result = await shell(fetchWithNode + address, { scriptsEnvironment: true });
  assert.equal(result.code, 0, result.output);
});

test("the same node outside the scripts' environment refuses it", async () => {
  const result = await shell(fetchWithNode + address, { scriptsEnvironment: false });
  assert.equal(result.code, 2, result.output);
  assert.match(result.output, /CERT|SIGNATURE|ISSUER/);
});

test("npm in the scripts' environment reaches a registry certified only by the system store", async () => {
  const result = await shell(`npm ping --registry ${address} --loglevel=error`, { scriptsEnvironment: true });
  assert.equal(result.code, 0, result.output);
});
