// The browser version's speed and size, from headless Chromium, beside the
// native frame cost measured in the same run (bench_frame's idle frame: the
// drawing and the conversion to a 16-bit desktop on the headless host).
//
//   node bench/web.mjs [SECONDS]      (after scripts/build-web and a Release build)
//
// Prints: frames per second presented, the time per frame spent in the
// program's WebAssembly (drawing, conversion, widening for the canvas) at
// depth 16 and 32 against native, the sizes of tamrix.js and tamrix.wasm,
// and the time from the page's navigation to its first frame.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { openPage, startBrowser, startSite, webDir } from "../web/tests/harness.mjs";

const seconds = Number(process.argv[2] || 5);
const buildRoot = process.env.TAMRIX_BUILD_ROOT || path.resolve(path.dirname(new URL(import.meta.url).pathname), "../build");
const benchFrame = path.join(buildRoot, "release", "bench", "bench_frame");

function nativeFrameMs() {
  const r = spawnSync(benchFrame, ["--benchmark_filter=BM_IdleFrame$", "--benchmark_format=json", "--benchmark_repetitions=3"], {
    encoding: "utf8",
  });
  if (r.status !== 0) throw new Error(`${benchFrame} failed: ${r.stderr}`);
  const runs = JSON.parse(r.stdout).benchmarks.filter((b) => b.aggregate_name === "median");
  const b = runs[0];
  const scale = { ns: 1e-6, us: 1e-3, ms: 1 }[b.time_unit];
  return b.real_time * scale;
}

async function measure(browser, url) {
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

const site = await startSite();
const browser = await startBrowser();
try {
  const native = nativeFrameMs();
  const d16 = await measure(browser, `${site.url}?depth=16`);
  const d32 = await measure(browser, site.url);
  const size = (name) => fs.statSync(path.join(webDir, name)).size;
  const js = size("tamrix.js"), wasm = size("tamrix.wasm");
  const player = ["chiptune3.js", "chiptune3.worklet.js", "libopenmpt.worklet.js"].map(size).reduce((x, y) => x + y, 0);
  const row = (k, v) => console.log(k.padEnd(44) + v);
  row("native idle frame (bench_frame, depth 16)", `${native.toFixed(3)} ms`);
  row("browser: program time per frame, depth 16", `${d16.wasmMs.toFixed(3)} ms  (${(d16.wasmMs / native).toFixed(2)}x native; goal <= 2x)`);
  row("browser: program time per frame, depth 32", `${d32.wasmMs.toFixed(3)} ms`);
  row("browser: frames per second presented", `${d16.fps.toFixed(1)} (depth 16), ${d32.fps.toFixed(1)} (depth 32)`);
  row("browser: navigation to first frame", `${d16.firstFrameMs.toFixed(0)} ms, ${d32.firstFrameMs.toFixed(0)} ms (goal <= 500 ms)`);
  row("tamrix.js + tamrix.wasm", `${js} + ${wasm} = ${js + wasm} bytes (goal <= 1 MB)`);
  row("player files (aside)", `${player} bytes`);
} finally {
  await browser.close();
  site.stop();
}
