// The hall in a browser: a screen follows the show's folder on the server,
// as the desktop follows its files, and rides out a server that goes away.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { canvasPixels, openPage, readPng, recordFrames, runDir, startBrowser, startSite, waitFor } from "./harness.mjs";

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
    const took = await untilShown(page, wants[1], 10000);
    assert.ok(took >= 0, "the second text never showed:\n" + log.join("\n"));
    assert.ok(took < 7000, `the second text showed after ${took} ms`);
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
