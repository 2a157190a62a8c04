// The browser version in headless Chromium: its canvas against the headless
// host's frames at the same virtual times, its keys, its music, and how it
// fails to start.
import assert from "node:assert/strict";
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

const Fps = 50;
const FrameMs = 1000 / Fps;

let site, browser;
before(async () => {
  site = await startSite();
  browser = await startBrowser();
});
after(async () => {
  if (browser) await browser.close();
  if (site) site.stop();
});

// Runs the page on its virtual clock frame by frame, as tamrix-record runs the
// headless host: a key of the script at time T is pressed once the frame at
// the first multiple of the frame time not before T is shown, so the program
// takes it in that frame's message pump, as it does in the recording.
async function runVirtual(page, { frames, keys = [], at }) {
  await waitFor(page, () => window.tamrix && tamrix.stats.frames > 0);
  const pending = keys.map(([seconds, key]) => [Math.ceil(seconds * Fps - 1e-9), key]);
  const seen = new Map();
  for (let frame = 0; frame <= frames; frame++) {
    if (frame > 0) await page.evaluate((ms) => tamrix.step(ms), FrameMs);
    if (at.has(frame)) seen.set(frame, await canvasPixels(page));
    for (const [when, key] of pending) if (when === frame) await page.keyboard.press(key);
  }
  return seen;
}

function compareAll(seen, reference, label) {
  for (const [frame, picture] of seen) {
    const file = reference.get(frame);
    assert.ok(file, `${label}: no reference for frame ${frame}`);
    const diff = firstDifference(picture, readPng(file));
    assert.equal(diff, null, `${label}, frame ${frame} (${(frame * FrameMs) / 1000} s): ${diff}`);
  }
}

describe("frames equal the headless host's", () => {
  // A turn to the right and back within the run; the frames chosen cover the
  // start, the logo's swing, both turns under way and the pages after them.
  const keys = [
    [1.0, "Right"],
    [2.4, "Left"],
  ];
  const at = new Set([0, 1, 7, 25, 50, 51, 53, 58, 64, 75, 100, 120, 121, 124, 131, 150, 175]);
  const frames = Math.max(...at);
  const seconds = (frames + 2) / Fps;
  for (const depth of [32, 16]) {
    test(`shipped data at depth ${depth}, with a turn each way`, async () => {
      const reference = recordFrames({ depth, seconds, keys: keys.map(([t, k]) => `${t}:${k}`).join(",") });
      const { page, problems } = await openPage(browser, `${site.url}?clock=virtual&depth=${depth}`);
      const seen = await runVirtual(page, {
        frames,
        at,
        keys: keys.map(([t, k]) => [t, k === "Right" ? "ArrowRight" : "ArrowLeft"]),
      });
      compareAll(seen, reference, `depth ${depth}`);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  // The other two depths take conversions and canvas widenings of their own.
  for (const depth of [15, 24]) {
    test(`shipped data at depth ${depth}`, async () => {
      const reference = recordFrames({ depth, seconds: 0.5 });
      const { page, problems } = await openPage(browser, `${site.url}?clock=virtual&depth=${depth}`);
      const seen = await runVirtual(page, { frames: 20, at: new Set([0, 7, 20]) });
      compareAll(seen, reference, `depth ${depth}`);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test("the program's options from ?options=: an unattended show from page 7 wraps to page 1", async () => {
    const options = ["--page", "7", "--auto", "1"];
    const reference = recordFrames({ depth: 32, seconds: 4.2, options });
    const url = `${site.url}?clock=virtual&options=${options.join("+")}`;
    const { page, problems } = await openPage(browser, url);
    // At rest on page 7, during the turn to page 8, and on the way back to 1.
    const seen = await runVirtual(page, { frames: 200, at: new Set([0, 40, 70, 110, 160, 200]) });
    compareAll(seen, reference, "options");
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a data folder of the test's own: loose files with a page text of its own", async () => {
    // The shipped sheets as loose files and a short page text; no module.
    const text = "WELCOME TO A TEST\n\nTHIS TEXT IS THE TEST'S OWN.\n";
    const folder = site.addFolder("own", {
      "c64font.bmp": path.join(runDir, "c64font.bmp"),
      "logo.bmp": path.join(runDir, "logo.bmp"),
      "tamrix.txt": Buffer.from(text),
    });
    const dataDir = path.join(site.root, "own");
    const reference = recordFrames({ depth: 32, seconds: 1.2, every: 1, data: dataDir });
    const { page, problems } = await openPage(browser, `${site.url}?clock=virtual&data=${folder}`);
    const seen = await runVirtual(page, { frames: 40, at: new Set([0, 13, 40]) });
    compareAll(seen, reference, "own data");
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe("keys", () => {
  test("Esc ends the show and the page offers to start again", async () => {
    const { page, problems, log } = await openPage(browser, `${site.url}?clock=virtual`);
    await waitFor(page, () => window.tamrix && tamrix.stats.frames > 0);
    await page.keyboard.press("Escape");
    await page.evaluate((ms) => {
      tamrix.step(ms);
    }, FrameMs);
    await waitFor(page, () => tamrix.stats.state === "ended");
    assert.equal(await page.evaluate(() => tamrix.stats.exitStatus), 0);
    const message = await page.$eval("#message", (m) => (m.hidden ? "" : m.textContent));
    assert.match(message, /The show has ended/);
    assert.ok(await page.$("#again"), "a button to start again");
    assert.ok(log.includes("log: tamrix: exit status 0"), log.join("\n"));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("F11 and Alt+Enter ask for full screen and do not reach the program", async () => {
    const reference = recordFrames({ depth: 32, seconds: 0.3 });
    const { page, problems } = await openPage(browser, `${site.url}?clock=virtual`);
    await waitFor(page, () => window.tamrix && tamrix.stats.frames > 0);
    await page.keyboard.press("F11");
    await page.keyboard.down("Alt");
    await page.keyboard.press("Enter");
    await page.keyboard.up("Alt");
    assert.equal(await page.evaluate(() => tamrix.stats.fullscreenRequests), 2);
    // The program saw no key: its frames go on as without them.
    const seen = await runVirtual(page, { frames: 10, at: new Set([10]) });
    compareAll(seen, reference, "after F11");
    assert.equal(await page.evaluate(() => tamrix.stats.state), "running");
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe("music", () => {
  test("plays, not silent, where the browser allows sound at once; M pauses and resumes it", async () => {
    const { page, problems } = await openPage(browser, site.url);
    await waitFor(page, () => window.tamrix && tamrix.audioState() === "running");
    await waitFor(page, () => tamrix.level() > 0.01, undefined, 10000);
    assert.equal(await page.$eval("#status", (s) => s.textContent), "");
    // A pause the program asked for is no gesture to wait for: no hint, and
    // the key that paused it does not start it again.
    await page.keyboard.press("KeyM");
    await waitFor(page, () => tamrix.audioState() === "suspended");
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await page.evaluate(() => tamrix.audioState()), "suspended");
    assert.equal(await page.$eval("#status", (s) => s.textContent), "");
    await page.keyboard.press("KeyM");
    await waitFor(page, () => tamrix.audioState() === "running");
    await waitFor(page, () => tamrix.level() > 0.01, undefined, 10000);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("waits for a key where the browser wants a gesture, then plays", async () => {
    // Headless Chromium lets every page make sound, whatever its autoplay
    // flag says, so the page gets here what a desktop browser gives it: audio
    // held back until the user's first key or click. (The driver's own calls
    // into the page count as gestures to the browser, so only real input
    // events count here.)
    const { page, problems } = await openPage(browser, site.url, {
      before: () => {
        let gesture = false;
        const mark = (ev) => (gesture = gesture || ev.isTrusted);
        window.addEventListener("keydown", mark, true);
        window.addEventListener("pointerdown", mark, true);
        const Real = window.AudioContext;
        window.AudioContext = class extends Real {
          constructor(options) {
            super(options);
            const holdBack = () => {
              if (this.state === "running" && !gesture) this.suspend();
            };
            this.addEventListener("statechange", holdBack);
            holdBack();
          }
          resume() {
            return gesture ? super.resume() : new Promise(() => {});
          }
        };
      },
    });
    await waitFor(page, () => window.tamrix && tamrix.stats.frames > 5 && tamrix.audioState() === "suspended");
    await waitFor(page, () => document.getElementById("status").textContent === "click or press a key for music");
    await page.keyboard.press("Space");
    await waitFor(page, () => tamrix.audioState() === "running");
    await waitFor(page, () => tamrix.level() > 0.01, undefined, 10000);
    assert.equal(await page.$eval("#status", (s) => s.textContent), "");
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a trainer.mod that is no module is refused at load, as on the desktop, and the show runs silent", async () => {
    const folder = site.addFolder("notamodule", {
      "tamrix.dat": path.join(runDir, "tamrix.dat"),
      "trainer.mod": Buffer.from("A few lines of text where the music should be.\n".repeat(40)),
    });
    const { page, problems, log } = await openPage(browser, `${site.url}?data=${folder}`);
    await waitFor(page, () => window.tamrix && tamrix.stats.frames > 30);
    const told = "warn: tamrix: trainer.mod is no module the player can read; the show runs silent";
    assert.ok(log.includes(told), log.join("\n"));
    assert.equal(await page.evaluate(() => tamrix.stats.state), "running");
    // Nothing was handed to the player: no hint to click, nothing it failed to play.
    assert.equal(await page.$eval("#status", (s) => s.textContent), "");
    assert.ok(!log.some((l) => /could not play/.test(l)), log.join("\n"));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a player that never answers holds the start back a second at most; what it did not read is found when it plays", async () => {
    const folder = site.addFolder("unanswered", {
      "tamrix.dat": path.join(runDir, "tamrix.dat"),
      "trainer.mod": Buffer.from("A few lines of text where the music should be.\n".repeat(40)),
    });
    const { page, problems, log } = await openPage(browser, `${site.url}?data=${folder}`, {
      before: () => {
        // The worklet of the player that reads modules before they play never loads.
        const Real = window.OfflineAudioContext;
        window.OfflineAudioContext = class extends Real {
          get audioWorklet() {
            return { addModule: () => new Promise(() => {}) };
          }
        };
      },
    });
    await waitFor(page, () => window.tamrix && tamrix.stats.frames > 0);
    const firstFrameMs = await page.evaluate(() => tamrix.stats.firstFrameMs);
    assert.ok(firstFrameMs < 1000 + 2000, `first frame after ${firstFrameMs} ms`);
    await waitFor(page, () => document.getElementById("status").textContent === "");
    assert.equal(await page.evaluate(() => tamrix.stats.state), "running");
    const late = "warn: tamrix: the music player could not play the module (ptr)";
    for (let i = 0; i < 100 && !log.includes(late); i++) await new Promise((r) => setTimeout(r, 50));
    assert.ok(log.includes(late), log.join("\n"));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("the page's own folder has every file it asks for: no 404 on a screen's console", async () => {
    const { page, problems, log } = await openPage(browser, site.url);
    await waitFor(page, () => window.tamrix && tamrix.stats.frames > 30);
    assert.deepEqual(log.filter((l) => /404|Failed to load/.test(l)), []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("with no audio at all the show still runs", async () => {
    const { page, problems } = await openPage(browser, site.url, {
      before: () => {
        delete window.AudioContext;
        delete window.webkitAudioContext;
      },
    });
    await waitFor(page, () => window.tamrix && tamrix.stats.frames > 30);
    assert.equal(await page.evaluate(() => tamrix.audioState()), "none");
    assert.equal(await page.evaluate(() => tamrix.stats.state), "running");
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe("start-up failures show in the page", () => {
  const font = () => path.join(runDir, "c64font.bmp");
  const logo = () => path.join(runDir, "logo.bmp");
  const shipped = () => fs.readFileSync(path.join(runDir, "tamrix.dat"));
  const cases = [
    ["no tamrix.dat", () => ({}), 3, /c64font\.bmp.*not found: tamrix\.dat/s],
    [
      "a damaged archive",
      () => {
        const dat = Buffer.from(shipped());
        // Keep the header, spoil everything after it.
        for (let i = 16; i < dat.length; i++) dat[i] ^= 0x5a;
        return { "tamrix.dat": dat };
      },
      3,
      /c64font\.bmp/,
    ],
    ["a missing font sheet", () => ({ "logo.bmp": logo(), "tamrix.txt": Buffer.from("HELLO\n") }), 3, /c64font\.bmp/],
    ["a missing logo", () => ({ "c64font.bmp": font(), "tamrix.txt": Buffer.from("HELLO\n") }), 4, /logo\.bmp/],
  ];
  cases.forEach(([name, files, status, text], i) => {
    test(name, async () => {
      const folder = site.addFolder(`fail${i}`, files());
      const { page, problems, log } = await openPage(browser, `${site.url}?data=${folder}`);
      await waitFor(page, () => window.tamrix && tamrix.stats.state === "failed");
      assert.equal(await page.evaluate(() => tamrix.stats.exitStatus), status);
      const message = await page.$eval("#message", (m) => (m.hidden ? "" : m.textContent));
      assert.match(message, /Tamrix could not start/);
      assert.match(message, text);
      assert.ok(log.includes(`log: tamrix: exit status ${status}`), log.join("\n"));
      assert.deepEqual(problems, []);
      await page.close();
    });
  });

  // The program's own line, with advice for a page, and query values
  // refused as the desktop refuses a bad option (status 2, no show).
  const refused = [
    ["?options=--auto+0", 2, /^--auto 0: SECONDS must be a number from 1 to 3600; check \?options= in the address/],
    ["?options=--bogus", 2, /^unknown option --bogus; check \?options=/],
    ["?depth=8", 2, /^\?depth=8: DEPTH must be 15, 16, 24 or 32/],
    ["?depth=abc", 2, /^\?depth=abc: DEPTH must be 15, 16, 24 or 32/],
    ["?data=nothere/", 3, /^neither c64font\.bmp nor tamrix\.dat is in nothere\/; put tamrix\.dat beside the page, or name a folder of this site with \?data=/],
  ];
  for (const [query, status, text] of refused) {
    test(`${query} says why in the page`, async () => {
      const { page, problems, log } = await openPage(browser, `${site.url}${query}`);
      await waitFor(page, () => window.tamrix && tamrix.stats.state === "failed");
      assert.equal(await page.evaluate(() => tamrix.stats.exitStatus), status);
      const message = await page.$eval("#message", (m) => (m.hidden ? "" : m.querySelector("p").textContent));
      assert.match(message, text);
      assert.doesNotMatch(message, /build\/release|--data DIR|try --help/);
      assert.equal(await page.evaluate(() => tamrix.stats.frames), 0);
      assert.ok(log.includes(`log: tamrix: exit status ${status}`), log.join("\n"));
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test("a data folder on another site is refused", async () => {
    const { page, problems } = await openPage(browser, `${site.url}?data=http://example.invalid/data/`);
    await waitFor(page, () => window.tamrix && tamrix.stats.state === "failed");
    const message = await page.$eval("#message", (m) => m.textContent);
    assert.match(message, /folder of this site/);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
