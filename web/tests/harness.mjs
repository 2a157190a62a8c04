// What the browser tests share: a static server and a headless Chromium, both
// started here on 127.0.0.1 and ended by their own handles; the headless
// host's frames from tamrix-record as the reference; canvas pixels read back.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, "../..");
const buildRoot = process.env.TAMRIX_BUILD_ROOT || path.join(repo, "build");
export const webDir = path.join(buildRoot, "web");
export const runDir = path.join(buildRoot, "release", "run");
export const chromiumPath = process.env.TAMRIX_CHROMIUM || "/usr/bin/chromium";

// A scratch folder removed at exit.
export function scratch(tag) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `tamrix-web-${tag}-`));
  process.on("exit", () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, child) {
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) throw new Error("the static server exited at once");
    const ok = await new Promise((resolve) => {
      const c = net.connect(port, "127.0.0.1", () => {
        c.end();
        resolve(true);
      });
      c.on("error", () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("the static server did not start");
}

// The project's static server (web/serve.py), as scripts/serve-web runs it:
// ETag, Last-Modified and 304 for an unchanged file, as a party's web server
// answers. Isolated, it also sends the two headers that make the page
// cross-origin isolated (its clock then reads in microseconds, which the
// speed figures need); the tests use the plain server.
const serverScript = path.join(repo, "web", "serve.py");

// Serves the built page with the test's own data folders beside it (links to
// the page's files, so nothing is written into the build).
export async function startSite({ isolated = false } = {}) {
  if (!fs.existsSync(path.join(webDir, "tamrix.wasm"))) throw new Error(`no web build in ${webDir}: run scripts/build-web`);
  const root = scratch("site");
  for (const name of fs.readdirSync(webDir)) fs.symlinkSync(path.join(webDir, name), path.join(root, name));
  const port = await freePort();
  const server = [serverScript, root, String(port)];
  if (isolated) server.push("--isolated");
  let child = null;
  const start = async () => {
    child = spawn("python3", server, { stdio: "ignore" });
    await waitForPort(port, child);
  };
  process.on("exit", () => child && child.exitCode === null && child.kill());
  await start();
  return {
    root,
    url: `http://127.0.0.1:${port}/`,
    // The server gone (its process ended) and back on the same port.
    async halt() {
      if (child.exitCode === null) {
        const ended = new Promise((resolve) => child.once("exit", resolve));
        child.kill();
        await ended;
      }
    },
    restart: start,
    // A data folder of the test's own: name -> Buffer or a file to copy.
    addFolder(name, files) {
      const dir = path.join(root, name);
      fs.mkdirSync(dir, { recursive: true });
      for (const [file, content] of Object.entries(files)) {
        if (Buffer.isBuffer(content)) fs.writeFileSync(path.join(dir, file), content);
        else fs.copyFileSync(content, path.join(dir, file));
      }
      return name + "/";
    },
    stop() {
      if (child && child.exitCode === null) child.kill();
    },
  };
}

export async function startBrowser() {
  if (!fs.existsSync(chromiumPath)) throw new Error(`no Chromium at ${chromiumPath}: run scripts/setup`);
  const args = [
    "--no-sandbox", // tests run as root in CI
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding",
  ];
  // As for kiosk use: the music may start before any key or click.
  args.push("--autoplay-policy=no-user-gesture-required");
  return puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    args,
    userDataDir: scratch("profile"),
    protocolTimeout: 60000,
  });
}

// A page that records what went wrong in it: uncaught errors and console
// errors other than the missing loose files the page looks for.
export async function openPage(browser, url, { before } = {}) {
  const page = await browser.newPage();
  const problems = [];
  const log = [];
  page.on("pageerror", (e) => problems.push("uncaught: " + e.message));
  page.on("console", (m) => {
    log.push(m.type() + ": " + m.text());
    if (m.type() === "error" && !/Failed to load resource.*404/.test(m.text())) problems.push("console: " + m.text());
  });
  await page.setViewport({ width: 800, height: 600 });
  if (before) await page.evaluateOnNewDocument(before);
  await page.goto(url, { waitUntil: "load" });
  return { page, problems, log };
}

export async function waitFor(page, fn, arg, timeout = 15000) {
  await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
}

// The canvas as 0xRRGGBB values.
export async function canvasPixels(page) {
  const b64 = await page.evaluate(() => {
    const c = document.getElementById("screen");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let s = "";
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { w: c.width, h: c.height, data: btoa(s) };
  });
  const rgba = Buffer.from(b64.data, "base64");
  const px = new Uint32Array(b64.w * b64.h);
  for (let i = 0; i < px.length; i++) px[i] = (rgba[4 * i] << 16) | (rgba[4 * i + 1] << 8) | rgba[4 * i + 2];
  return { width: b64.w, height: b64.h, pixels: px };
}

// 8-bit RGB or RGBA PNGs, not interlaced: what tamrix-record writes.
export function readPng(file) {
  const buf = fs.readFileSync(file);
  let pos = 8;
  let width = 0, height = 0, type = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const kind = buf.toString("latin1", pos + 4, pos + 8);
    const body = buf.subarray(pos + 8, pos + 8 + len);
    if (kind === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      type = body[9];
      if (body[8] !== 8 || body[12] !== 0 || (type !== 2 && type !== 6)) throw new Error(`${file}: unexpected PNG kind`);
    } else if (kind === "IDAT") idat.push(body);
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const bpp = type === 6 ? 4 : 3;
  const stride = width * bpp;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? out[y * stride + x - bpp] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? out[(y - 1) * stride + x - bpp] : 0;
      let v = line[x];
      if (f === 1) v += a;
      else if (f === 2) v += b;
      else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 255;
    }
  }
  const px = new Uint32Array(width * height);
  for (let i = 0; i < px.length; i++) px[i] = (out[i * bpp] << 16) | (out[i * bpp + 1] << 8) | out[i * bpp + 2];
  return { width, height, pixels: px };
}

// The headless host's frames for a run: every `every`-th frame at 50 frames a
// second, by tamrix-record. Returns frame number -> file.
export function recordFrames({ depth, seconds, keys = "", every = 1, data, options = [] }) {
  const out = scratch(`ref${depth}`);
  const args = ["--seconds", String(seconds), "--fps", "50", "--depth", String(depth), "--png-every", String(every)];
  args.push("--png-dir", out);
  if (keys) args.push("--keys", keys);
  if (data) args.push("--data", data);
  args.push(...options);
  const r = spawnSync(path.join(runDir, "tamrix-record"), args, { encoding: "utf8" });
  if (r.status !== 0) throw new Error("tamrix-record failed: " + r.stderr);
  const frames = new Map();
  for (const f of fs.readdirSync(out)) {
    const m = /^frame-(\d+)\.png$/.exec(f);
    if (m) frames.set(parseInt(m[1], 10), path.join(out, f));
  }
  return frames;
}

// Where two pictures first differ, or null when they are equal.
export function firstDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `size ${a.width}x${a.height} vs ${b.width}x${b.height}`;
  let count = 0, first = -1;
  for (let i = 0; i < a.pixels.length; i++) {
    if (a.pixels[i] !== b.pixels[i]) {
      if (first < 0) first = i;
      count++;
    }
  }
  if (first < 0) return null;
  const hex = (v) => v.toString(16).padStart(6, "0");
  return `${count} pixels differ, first at (${first % a.width}, ${Math.floor(first / a.width)}): ` +
    `${hex(a.pixels[first])} vs ${hex(b.pixels[first])}`;
}
