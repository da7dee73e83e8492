// A watcher with only a browser: the real host in a terminal (tmux), alone,
// serves the page, and the page in Chromium at ?watch follows its game
// with the watch code read from the host's screen. It shows the host's
// pages, its keys change nothing there, and at the game's end it says so
// and ends with exit code 0.
"use strict";
const assert = require("node:assert");
const net = require("node:net");
const { test, before, after } = require("node:test");
const support = require("./page_support.js");
const { HostPane, lines } = require("./host_pane.js");

const kGame = process.env.KAMREL_GAME;
const kSkip = !kGame && "no game on two machines in this build (ENet or libsodium missing)";

let browser;
before(async () => { if (!kSkip) browser = await support.launch(); });
after(async () => { if (browser) await browser.close(); });

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function until(what, done, timeout = 20000, shows = null) {
  for (const end = Date.now() + timeout; !(await done());) {
    if (Date.now() > end) assert.fail(`never: ${what}` + (shows ? `\n${await shows()}` : ""));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Once paused, the host's screen and the page's cells are the same page.
async function samePage(host, page) {
  let seen = null;
  await until("the same page on both", async () => {
    seen = [lines(host.capture()), lines(await support.text(page))];
    return seen[0] === seen[1];
  }).catch(() => assert.strictEqual(seen[1], seen[0]));
}

test("the page watches a host's game: the same pages, its keys do nothing, the end told", { skip: kSkip }, async () => {
  const host = new HostPane(await freePort());
  const context = await browser.newContext();
  try {
    const { shown } = await host.atTheDoor();
    assert.match(shown, new RegExp(`http://\\S+:${host.port}/\\?watch`));
    const watchCode = shown.match(/mit dem Code (\d{3} \d{3} \d{3} \d{3} \d{3})/)[1];
    // The host plays alone, and is watched all the same.
    host.keys("Escape");
    await host.waitFor("Ihre Spielstärke");
    const page = await support.open(context, "", `http://127.0.0.1:${host.port}/?watch`);
    await support.waitFor(page, "Code zum Zuschauen:");
    await support.type(page, watchCode);
    await page.keyboard.press("Enter");
    await support.waitFor(page, "Ihre Spielstärke");
    host.literal("0");
    host.keys("Enter");
    await until("the game began", () => !host.capture().includes("Ihre Spielstärke"));
    await new Promise((resolve) => setTimeout(resolve, 1500));
    for (const key of ["w", "e", "i", "o", "r"]) {
      host.literal(key);
      await new Promise((resolve) => setTimeout(resolve, 80));
    }
    await new Promise((resolve) => setTimeout(resolve, 1000));
    host.keys("F10");
    await samePage(host, page);
    // The page's keys, pause among them, reach nobody: the host stays paused.
    const paused = lines(host.capture());
    for (const [code, key] of [["F10", "F10"], ["KeyW", "w"], ["Space", " "], ["Enter", "Enter"]]) {
      await support.press(page, code, key);
    }
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.strictEqual(lines(host.capture()), paused);
    await samePage(host, page);
    // The host ends the game; the page sees the end and says so.
    host.literal("x");
    host.keys("Escape");
    await until("both ended", async () => {
      const now = host.capture();
      if (now.includes("Ihr Name:")) host.keys("Enter"); else host.literal(now.includes("Noch ein Spiel") ? "n" : "x");
      await new Promise((resolve) => setTimeout(resolve, 300));
      return host.ended() && (await page.evaluate(() => Module.kamrel.exitCode)) !== null;
    }, 60000, async () => host.capture() + "\n" + await support.text(page));
    assert.strictEqual(host.file("code").toString(), "0\n");
    assert.strictEqual(await page.evaluate(() => Module.kamrel.exitCode), 0);
    assert.strictEqual(await page.textContent("#why"), "kamrel: Das Spiel ist zu Ende.");
  } finally {
    await context.close();
    host.close();
  }
});
