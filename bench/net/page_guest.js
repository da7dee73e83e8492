// The guest's side of lockstep_network_bench for a guest with only a
// browser: Debian's Chromium opens the page the host serves, types the
// code, answers the level prompt with 9, then types a key of the right
// hand every 300 ms for SECONDS, and waits for the page's end. What the
// page's program said goes to DIR: `figures` (its figures, one line, as
// KAMREL_NET_FIGURES has them), `err` (the end page's words) and `code`
// (its exit code).
//   node page_guest.js URL CODE SECONDS DIR
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const support = require("../../tests/web/browser/page_support.js");

const [url, code, seconds, dir] = process.argv.slice(2);

(async () => {
  const browser = await support.launch();
  try {
    const page = await browser.newPage();
    page.on("console", (message) => {
      const text = message.text();
      if (text.startsWith("figures ")) fs.writeFileSync(path.join(dir, "figures"), text.slice(8) + "\n");
    });
    page.on("pageerror", (e) => console.error("page error:", e.message));
    // Chromium may still see the namespace's links come up: it says the
    // network changed, and is asked again.
    for (let tries = 1; ; ++tries) {
      try {
        await page.goto(`${url}?figures`);
        break;
      } catch (e) {
        if (tries === 5 || !e.message.includes("ERR_NETWORK_CHANGED")) throw e;
        await new Promise((resolve) => setTimeout(resolve, 500));
      }
    }
    await support.waitFor(page, "Code des Gastgebers:", { timeout: 60000 });
    await support.type(page, code);
    await page.keyboard.press("Enter");
    console.error("page_guest: the code typed");
    await support.waitFor(page, "Ihre Spielstärke", { timeout: 120000 });
    await page.keyboard.press("9");
    await page.keyboard.press("Enter");
    const keys = ["i", "o", "p", "u"];
    for (const until = Date.now() + Number(seconds) * 1000; Date.now() < until;) {
      const key = keys[Math.floor(Math.random() * keys.length)];
      await support.press(page, "Key" + key.toUpperCase(), key, { text: key });
      await page.waitForTimeout(300);
    }
    await page.waitForFunction(() => Module.kamrel.exitCode !== null, null, { timeout: 180000 });
    fs.writeFileSync(path.join(dir, "err"), await page.textContent("#why"));
    fs.writeFileSync(path.join(dir, "code"), String(await page.evaluate(() => Module.kamrel.exitCode)) + "\n");
  } finally {
    await browser.close();
  }
})().catch((e) => {
  fs.writeFileSync(path.join(dir, "err"), "page_guest: " + e.message);
  fs.writeFileSync(path.join(dir, "code"), "1\n");
  process.exit(1);
});
