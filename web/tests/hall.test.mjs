// The hall in a browser: a screen follows the show's folder on the server,
// as the desktop follows its files, and rides out a server that goes away.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  canvasPixels,
  firstDifference,
  openPage,
  readPng,
  recordFrames,
  runDir,
  startBrowser,
  startSite,
  waitFor,
} from "./harness.mjs";

let site, browser;
before(async () => {
  site = await startSite();
  browser = await startBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (site) site.stop();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page area of a picture (rows 150..475: below the logo band, above the
// bottom mask), where a text change shows and nothing else moves at rest.
function pageArea(picture) {
  return picture.pixels.subarray(150 * picture.width, 476 * picture.width);
}

function samePixels(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The headless host's page area for a folder with this text.
function referenceFor(text) {
  const dir = fs.mkdtempSync(path.join(site.root, "ref-"));
  fs.copyFileSync(path.join(runDir, "c64font.bmp"), path.join(dir, "c64font.bmp"));
  fs.copyFileSync(path.join(runDir, "logo.bmp"), path.join(dir, "logo.bmp"));
  fs.writeFileSync(path.join(dir, "tamrix.txt"), text);
  const frames = recordFrames({ depth: 32, seconds: 0.1, data: dir });
  return pageArea(readPng(frames.get(0)));
}

// Wall milliseconds until the canvas's page area equals `want`, or -1.
async function untilShown(page, want, limitMs) {
  const start = Date.now();
  while (Date.now() - start < limitMs) {
    if (samePixels(pageArea(await canvasPixels(page)), want)) return Date.now() - start;
    await sleep(200);
  }
  return -1;
}

describe("a browser screen follows the show's folder", () => {
  test("a changed tamrix.txt reaches the canvas; 304s in between; a server gone and back", async () => {
    const texts = [
      "first text of the show\r\n\r\nnothing changes here yet\r\n",
      "second text: the timetable moved\r\n\r\n20:00 demo compo\r\n",
      "third text, saved while the server was away\r\n",
    ].map((t) => Buffer.from(t));
    const wants = texts.map(referenceFor);
    const folder = site.addFolder("follow", {
      "c64font.bmp": path.join(runDir, "c64font.bmp"),
      "logo.bmp": path.join(runDir, "logo.bmp"),
      "tamrix.txt": texts[0],
    });
    const textFile = path.join(site.root, folder, "tamrix.txt");
    const { page, problems, log } = await openPage(browser, `${site.url}?data=${folder}`);
    await waitFor(page, () => window.tamrix && tamrix.stats.frames > 0);
    assert.ok((await untilShown(page, wants[0], 5000)) >= 0, "the first text is shown");

    // An unchanged file costs a 304 per poll and nothing else.
    await sleep(4500);
    let polls = await page.evaluate(() => ({ ...tamrix.stats.polls }));
    assert.ok(polls.notModified >= 2, JSON.stringify(polls));
    assert.equal(polls.changed, 0, JSON.stringify(polls));

    fs.writeFileSync(textFile, texts[1]);
    const took = await untilShown(page, wants[1], 12000);
    assert.ok(took >= 0, "the second text never showed:\n" + log.join("\n"));
    // Two polls 2 s apart, then the program's own watch (a look a second,
    // half a second to settle): about 5 s, with room for a busy machine.
    assert.ok(took < 9000, `the second text showed after ${took} ms`);
    assert.ok(log.some((l) => /^warn: tamrix: reloaded tamrix\.txt: tamrix-lint would report \d+ places?$/.test(l)), log.join("\n"));
    polls = await page.evaluate(() => ({ ...tamrix.stats.polls }));
    assert.equal(polls.changed, 1, JSON.stringify(polls)); // one body for the change, 304 to confirm it

    // The server goes away: the show goes on and says so once.
    await site.halt();
    await sleep(5000);
    const frames = await page.evaluate(() => tamrix.stats.frames);
    await sleep(500);
    assert.ok((await page.evaluate(() => tamrix.stats.frames)) > frames, "the show goes on");
    assert.equal(await page.evaluate(() => tamrix.stats.state), "running");
    const down = log.filter((l) => /the server does not answer/.test(l));
    assert.equal(down.length, 1, log.join("\n"));
    assert.ok(samePixels(pageArea(await canvasPixels(page)), wants[1]), "the pages on screen stay");

    // Back, with a change made meanwhile: picked up after the next try.
    fs.writeFileSync(textFile, texts[2]);
    await site.restart();
    assert.ok((await untilShown(page, wants[2], 30000)) >= 0, "the third text never showed:\n" + log.join("\n"));
    assert.equal(log.filter((l) => /the server answers again/.test(l)).length, 1, log.join("\n"));
    assert.equal(log.filter((l) => /the server does not answer/.test(l)).length, 1, log.join("\n"));
    // The browser's own lines for the refused connections are expected here.
    assert.deepEqual(problems.filter((p) => !/ERR_CONNECTION_REFUSED/.test(p)), []);
    await page.close();
  });
});

// A show folder of the test's own with this text.
function showFolder(name, text) {
  return site.addFolder(name, {
    "c64font.bmp": path.join(runDir, "c64font.bmp"),
    "logo.bmp": path.join(runDir, "logo.bmp"),
    "tamrix.txt": Buffer.from(text),
  });
}

// The page's virtual clock moved frame by frame; the canvas at the frames asked.
async function framesAt(page, frames, last) {
  await waitFor(page, () => window.tamrix && tamrix.stats.frames > 0);
  const seen = new Map();
  for (let frame = 0; frame <= last; frame++) {
    if (frame > 0) await page.evaluate(() => tamrix.step(20));
    if (frames.has(frame)) seen.set(frame, await canvasPixels(page));
  }
  return seen;
}

// "2026-12-13 20:00:00" and so on, ms apart.
function clockText(ms) {
  return new Date(ms).toISOString().slice(0, 19).replace("T", " ");
}

describe("a browser screen follows an archive", () => {
  test("with no loose text, a changed tamrix.dat brings its new text", async () => {
    const texts = ["the text packed first\r\n", "packed again, changed\r\n"];
    const wants = texts.map((t) => referenceFor(Buffer.from(t)));
    const dir = path.join(site.root, "archive");
    const work = fs.mkdtempSync(path.join(site.root, "pack-"));
    fs.mkdirSync(dir);
    // The archive as a party would make it, put in place whole.
    const pack = (text) => {
      fs.copyFileSync(path.join(runDir, "c64font.bmp"), path.join(work, "c64font.bmp"));
      fs.copyFileSync(path.join(runDir, "logo.bmp"), path.join(work, "logo.bmp"));
      fs.writeFileSync(path.join(work, "tamrix.txt"), text);
      const files = ["c64font.bmp", "logo.bmp", "tamrix.txt"].map((f) => path.join(work, f));
      const r = spawnSync(path.join(runDir, "tamrix-pack"), ["create", path.join(work, "new.dat"), ...files]);
      assert.equal(r.status, 0, String(r.stderr));
      fs.renameSync(path.join(work, "new.dat"), path.join(dir, "tamrix.dat"));
    };
    pack(texts[0]);
    const { page, problems, log } = await openPage(browser, `${site.url}?data=archive/`);
    await waitFor(page, () => window.tamrix && tamrix.stats.frames > 0);
    assert.ok((await untilShown(page, wants[0], 5000)) >= 0, "the first text is shown");
    await sleep(2500);
    pack(texts[1]);
    assert.ok((await untilShown(page, wants[1], 12000)) >= 0, "the new archive never showed:\n" + log.join("\n"));
    assert.ok(log.some((l) => /^warn: tamrix: reloaded tamrix\.txt in tamrix\.dat/.test(l)), log.join("\n"));
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe("the hall's clock in a browser", () => {
  test("live fields show the wall time of ?start= as tamrix-record --clock does", async () => {
    const text = "the time <t1>\r\n\r\ndemo in <n0>21:00, <n1>21:00\r\n";
    const folder = showFolder("fields", text);
    const start = Date.UTC(2026, 11, 13, 20, 59, 58);
    const reference = recordFrames({
      depth: 32,
      seconds: 2.5,
      every: 1,
      data: path.join(site.root, folder),
      options: ["--clock", clockText(start)],
    });
    const url = `${site.url}?clock=virtual&start=2026-12-13T20:59:58&data=${folder}`;
    const { page, problems } = await openPage(browser, url);
    // Before and after 21:00:00, when the countdown says "now".
    const at = new Set([0, 60, 99, 100, 120]);
    const seen = await framesAt(page, at, 120);
    for (const [frame, picture] of seen) {
      const diff = firstDifference(picture, readPng(reference.get(frame)));
      assert.equal(diff, null, `frame ${frame}: ${diff}`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a synced show started 4.6 s later shows what the desktop shows at the same wall time", async () => {
    // Pages 1, 3 and 4 with text and a second of rest: a 636-step cycle,
    // started on its first step by the desktop run.
    const text = ["one", "", "three", "four"].map((p) => p + "\r\n" + "\r\n".repeat(19)).join("");
    const folder = showFolder("synced", text);
    // A cycle that starts on a whole second, as --clock is written: every
    // 318 s (the least common multiple of 12.72 s and 1 s) one does.
    const wholeCycleMs = 318000;
    const cycleStart = Math.floor(Date.UTC(2026, 11, 13, 20, 0, 0) / wholeCycleMs) * wholeCycleMs;
    const reference = recordFrames({
      depth: 32,
      seconds: 13.2,
      every: 10,
      data: path.join(site.root, folder),
      options: ["--clock", clockText(cycleStart), "--auto", "1", "--sync"],
    });
    const lateSteps = 230;
    // ?start= takes whole seconds: the browser starts at 4 s, and its frame
    // 30 is the desktop's frame 230.
    const later = cycleStart + lateSteps * 20;
    const startText = new Date(later).toISOString().slice(0, 19);
    const lead = (later - Date.parse(startText + "Z")) / 20;
    const url = `${site.url}?clock=virtual&start=${startText}&data=${folder}&options=--auto+1+--sync`;
    const { page, problems } = await openPage(browser, url);
    // In the turn to page 4, rising with it, the turn back to page 1 and at
    // rest on page 1: the browser's frame k is the desktop's frame 230 + k.
    const ks = [40, 120, 250, 420];
    const seen = await framesAt(page, new Set(ks.map((k) => k + lead)), 420 + lead);
    for (const k of ks) {
      const mine = seen.get(k + lead);
      const theirs = readPng(reference.get(lateSteps + k));
      assert.ok(samePixels(pageArea(mine), pageArea(theirs)), `frame ${k}: the page area differs`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});
