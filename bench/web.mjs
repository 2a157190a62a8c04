// The browser version's speed and size, from headless Chromium, beside the
// native frame cost measured in the same run (bench_frame's idle frame: the
// drawing and the conversion to a 16- or 32-bit desktop on the headless host).
//
//   node bench/web.mjs [SECONDS]      (after scripts/build-web and a Release build)
//
// Prints: the time per frame spent in the program's WebAssembly (drawing,
// conversion, widening for the canvas, and the page calls the frame loop
// makes) at depth 16 and 32 against native at the same depth; the same at the
// display's refresh; frames per second presented; the sizes of tamrix.js and
// tamrix.wasm; the time from the page's navigation to its first frame.
//
// bench_frame draws its frames back to back in batches of 16 and keeps the
// best batch (best_us: other builds share the two cores, and a batch they
// interrupt is slower, never faster). The figure held against it is taken
// the same way: the page on its virtual clock, moved on as soon as each frame
// is in the canvas, in batches of 16 frames, the best batch kept. At the
// display's refresh every frame starts after 16 ms in which the browser and
// the rest of the machine had the processor and its caches, which
// bench_frame's loop never sees; that figure (the mean over SECONDS) is shown
// for what it is, not held against native.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { openPage, startBrowser, startSite, webDir } from "../web/tests/harness.mjs";

const seconds = Number(process.argv[2] || 5);
const buildRoot = process.env.TAMRIX_BUILD_ROOT || path.resolve(path.dirname(new URL(import.meta.url).pathname), "../build");
const benchFrame = path.join(buildRoot, "release", "bench", "bench_frame");
const Batches = 40;
const BatchFrames = 16;

// depth -> milliseconds per idle frame (the best batch of all repetitions).
function nativeFrameMs() {
  const r = spawnSync(
    benchFrame,
    ["--benchmark_filter=^BM_IdleFrame/(16|32)$", "--benchmark_format=json", "--benchmark_repetitions=3"],
    { encoding: "utf8" }
  );
  if (r.status !== 0) throw new Error(`${benchFrame} failed: ${r.stderr}`);
  const out = {};
  for (const b of JSON.parse(r.stdout).benchmarks) {
    if (b.run_type !== "iteration" || !(b.best_us > 0)) continue;
    const depth = b.run_name.split("/")[1];
    out[depth] = Math.min(out[depth] ?? Infinity, b.best_us / 1000);
  }
  if (!out[16] || !out[32]) throw new Error(`${benchFrame} gave no best_us for BM_IdleFrame/16 and /32`);
  return out;
}

// Frames back to back on the virtual clock: the program's time per frame.
async function measureBackToBack(browser, url) {
  const { page, problems } = await openPage(browser, `${url}&clock=virtual`);
  await page.waitForFunction(() => window.tamrix && tamrix.stats.frames > 0, { timeout: 20000 });
  const run = (n) =>
    page.evaluate((count) => {
      const steps = [];
      for (let i = 0; i < count; i++) steps.push(tamrix.step(20));
      return Promise.all(steps);
    }, n);
  await run(100); // the engine compiles the hot code fully first
  const perFrame = [];
  for (let i = 0; i < Batches; i++) {
    const a = await page.evaluate(() => ({ f: tamrix.stats.frames, w: tamrix.stats.wasmMs }));
    await run(BatchFrames);
    const b = await page.evaluate(() => ({ f: tamrix.stats.frames, w: tamrix.stats.wasmMs }));
    perFrame.push((b.w - a.w) / (b.f - a.f));
  }
  await page.close();
  if (problems.length) throw new Error(problems.join("\n"));
  return Math.min(...perFrame);
}

// The page as a visitor sees it: real clock, one frame per display refresh.
async function measureLive(browser, url) {
  const { page, problems } = await openPage(browser, url);
  await page.waitForFunction(() => window.tamrix && tamrix.stats.frames > 30, { timeout: 20000 });
  const first = await page.evaluate(() => tamrix.stats.firstFrameMs);
  const a = await page.evaluate(() => ({ f: tamrix.stats.frames, w: tamrix.stats.wasmMs, t: performance.now() }));
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const b = await page.evaluate(() => ({ f: tamrix.stats.frames, w: tamrix.stats.wasmMs, t: performance.now() }));
  await page.close();
  if (problems.length) throw new Error(problems.join("\n"));
  const frames = b.f - a.f;
  return { fps: (frames * 1000) / (b.t - a.t), wasmMs: (b.w - a.w) / frames, firstFrameMs: first };
}

// Isolated, so that the page's clock reads in microseconds.
const site = await startSite({ isolated: true });
const browser = await startBrowser();
try {
  const native = nativeFrameMs();
  const hot = {}, live = {};
  for (const depth of [16, 32]) {
    hot[depth] = await measureBackToBack(browser, `${site.url}?depth=${depth}`);
    live[depth] = await measureLive(browser, `${site.url}?depth=${depth}`);
  }
  const size = (name) => fs.statSync(path.join(webDir, name)).size;
  const js = size("tamrix.js"), wasm = size("tamrix.wasm");
  const player = ["chiptune3.js", "chiptune3.worklet.js", "libopenmpt.worklet.js"].map(size).reduce((x, y) => x + y, 0);
  const row = (k, v) => console.log(k.padEnd(48) + v);
  for (const depth of [16, 32]) row(`native idle frame, depth ${depth} (bench_frame)`, `${native[depth].toFixed(3)} ms`);
  for (const depth of [16, 32]) {
    const ratio = hot[depth] / native[depth];
    row(`browser: program time per frame, depth ${depth}`, `${hot[depth].toFixed(3)} ms  (${ratio.toFixed(2)}x native; goal <= 2x)`);
  }
  row("browser: the same at the display's refresh", `${live[16].wasmMs.toFixed(3)} ms (depth 16), ${live[32].wasmMs.toFixed(3)} ms (depth 32)`);
  row("browser: frames per second presented", `${live[16].fps.toFixed(1)} (depth 16), ${live[32].fps.toFixed(1)} (depth 32)`);
  row("browser: navigation to first frame", `${live[16].firstFrameMs.toFixed(0)} ms, ${live[32].firstFrameMs.toFixed(0)} ms (goal <= 500 ms)`);
  row("tamrix.js + tamrix.wasm", `${js} + ${wasm} = ${js + wasm} bytes (goal <= 1 MB)`);
  row("player files (aside)", `${player} bytes`);
} finally {
  await browser.close();
  site.stop();
}
