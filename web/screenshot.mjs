// Takes docs/browser.png: the page in headless Chromium at a fixed moment of
// its virtual clock (2 seconds in), so the picture only changes with the
// program.   node web/screenshot.mjs   (after scripts/build-web)
import path from "node:path";
import { openPage, repo, startBrowser, startSite } from "./tests/harness.mjs";

const site = await startSite();
const browser = await startBrowser();
try {
  const { page, problems } = await openPage(browser, `${site.url}?clock=virtual`);
  await page.setViewport({ width: 760, height: 560 });
  await page.waitForFunction(() => window.tamrix && tamrix.stats.frames > 0);
  for (let i = 0; i < 100; i++) await page.evaluate(() => tamrix.step(20));
  if (problems.length) throw new Error(problems.join("\n"));
  const out = path.join(repo, "docs", "browser.png");
  await page.screenshot({ path: out });
  console.log("written " + out);
} finally {
  await browser.close();
  site.stop();
}
