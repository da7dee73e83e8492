// A friend with only a browser joins: the real host in a terminal (tmux)
// serves the page, and the page in Chromium joins its game as the guest,
// the code read from the host's screen and typed in the page. Both hands
// move their own pieces, both screens show the same page, a game goes to
// its end; the host keeps the result, the browser's stored table stays
// as it was. Then the ways a guest leaves: Esc at the code box, the tab
// closed, the host killed.
"use strict";
const assert = require("node:assert");
const net = require("node:net");
const { test, before, after } = require("node:test");
const support = require("./page_support.js");
const { HostPane, lines } = require("./host_pane.js");

const kGame = process.env.KAMREL_GAME;
const kSkip = !kGame && "no game on two machines in this build (ENet or libsodium missing)";

// The friend's browser reaches the host by a name of the network, not as
// this machine: the page is then no secure context (no audio worklet).
const kSite = "kamrel.test";
let browser;
before(async () => {
  if (!kSkip) browser = await support.launch([`--host-resolver-rules=MAP ${kSite} 127.0.0.1`]);
});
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

// What the browser keeps for the page's origin before the guest comes: a
// table of its own, which the guest's game must leave alone.
const kOwnTable = "eigene Tabelle";

// `shows`, where given, tells what the screens showed when it never came.
async function until(what, done, timeout = 20000, shows = null) {
  for (const end = Date.now() + timeout; !(await done());) {
    if (Date.now() > end) assert.fail(`never: ${what}` + (shows ? `\n${await shows()}` : ""));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The host at its door and the page it served, at the page's code box.
async function meet() {
  const host = new HostPane(await freePort());
  try {
    return await meetAt(host);
  } catch (e) {
    host.close();
    throw e;
  }
}
async function meetAt(host) {
  const { code, shown } = await host.atTheDoor();
  assert.ok(shown.includes("oder öffnet im Browser"), shown);
  assert.match(shown, new RegExp(`http://\\S+:${host.port}/`));
  const context = await browser.newContext();
  await context.addInitScript((table) => {
    if (localStorage.getItem("KAMSCORE.DAT") === null) localStorage.setItem("KAMSCORE.DAT", table);
  }, kOwnTable);
  const page = await support.open(context, "", `http://${kSite}:${host.port}/`);
  assert.strictEqual(await page.evaluate(() => window.isSecureContext), false);
  await support.waitFor(page, "Code des Gastgebers:");
  return { host, context, page, code };
}

// The code typed in the page, and the level the guest's keyboard answers.
async function join({ host, page, code }, level = "0") {
  await support.type(page, code);
  await page.keyboard.press("Enter");
  await support.waitFor(page, "Ihre Spielstärke");
  await host.waitFor("Ihre Spielstärke");
  await page.keyboard.press(level);
  await page.keyboard.press("Enter");
  await until("the game began on the host", () => !host.capture().includes("Ihre Spielstärke"));
}

// Each hand's key moves its own piece, as the page shows: the host's the
// left one, the page's the right one.
async function bothHandsMove(host, page) {
  const empty = (await support.wellOnCanvas(page))[23];
  let pieces = support.piecesInWell(await support.wellOnCanvas(page), empty);
  assert.strictEqual(pieces.length, 2, "the canvas does not show two pieces");
  for (const [press, left, right] of [[() => host.literal("r"), +1, 0],
                                      [() => support.press(page, "KeyW", "w", { text: "w" }), 0, -1]]) {
    await press();
    let moved = null;
    await until(`the pieces ${left} and ${right} cells across`, async () => {
      const now = support.piecesInWell(await support.wellOnCanvas(page), empty);
      if (now.length === 2 && support.fellAndMoved(pieces[0], now[0], left) !== null &&
          support.fellAndMoved(pieces[1], now[1], right) !== null) moved = now;
      return moved !== null;
    }, 5000);
    pieces = moved;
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

test("the page joins the host's game: both hands, the same page, a game to its end", { skip: kSkip }, async () => {
  const met = await meet();
  const { host, context, page } = met;
  try {
    await join(met);
    await bothHandsMove(host, page);
    host.keys("F10");
    await samePage(host, page);
    // Any key that means nothing in play ends the pause.
    host.literal("x");
    // Both hands drop their pieces until the well is full: the game's end.
    // The native host and the page's wasm compute the same game all the
    // way: every twentieth drop both stop, paused, on the same page.
    let drops = 0;
    await until("the game's end on the host", async () => {
      host.literal(" ");
      await support.press(page, "Space", " ", { text: " " });
      await new Promise((resolve) => setTimeout(resolve, 60));
      // (a drop may take the points' box away before it is seen)
      if (/Punkte erreicht\.|SORVIK Top Twenty/.test(host.capture())) return true;
      if (++drops % 20 === 0) {
        host.keys("F10");
        await samePage(host, page);
        host.literal("x");
      }
      return false;
    }, 90000, async () => host.capture() + "\n" + await support.text(page));
    // The well as the game left it, with its points, is the same on both.
    await samePage(host, page);
    // The host's keyboard answers what follows for both: its name, no further game.
    await until("both programs ended", async () => {
      const shown = host.capture();
      if (shown.includes("SORVIK Top Twenty") && shown.includes("Noch ein Spiel")) {
        assert.strictEqual(lines(await support.text(page)), lines(shown));
      }
      host.shown = shown;
      if (shown.includes("Ihr Name:")) host.keys("Enter"); else host.literal(shown.includes("Noch ein Spiel") ? "n" : "x");
      await new Promise((resolve) => setTimeout(resolve, 300));
      return host.ended() && (await page.evaluate(() => Module.kamrel.exitCode)) !== null;
    }, 60000);
    assert.strictEqual(host.file("code").toString(), "0\n");
    assert.strictEqual(await page.evaluate(() => Module.kamrel.exitCode), 0);
    assert.strictEqual(host.file("err").toString(), "kamrel: Das gemeinsame Spiel ist zu Ende.\n");
    // The page's end says how the game went, as the terminal guest does.
    assert.strictEqual(await page.textContent("#why"), "kamrel: Das gemeinsame Spiel ist zu Ende.");
    assert.ok(host.file("KAMSCORE.DAT") && host.file("KAMSCORE.DAT").length === 560, "the host kept no table");
    assert.deepStrictEqual(await page.evaluate(() => [localStorage.getItem("KAMSCORE.DAT"),
                                                      localStorage.getItem("KAMSCORE.TXT")]),
                           [kOwnTable, null]);
  } finally {
    await context.close();
    host.close();
  }
});

test("Esc at the page's code box ends the page with Neu starten, and the host waits on", { skip: kSkip }, async () => {
  const { host, context, page } = await meet();
  try {
    await host.waitFor("Ein Gast ist da und gibt den Code ein.");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => Module.kamrel.exitCode !== null);
    assert.ok(await page.isVisible("#restart"));
    assert.strictEqual(await page.textContent("#restart"), "Neu starten");
    await host.waitFor("Noch ist kein Gast da.", 10000);
  } finally {
    await context.close();
    host.close();
  }
});

test("the tab closed in play ends the host's game as a guest that leaves", { skip: kSkip }, async () => {
  const met = await meet();
  const { host, context, page } = met;
  try {
    await join(met);
    await page.close();
    await until("the host's end", () => host.ended(), 20000);
    assert.strictEqual(host.file("err").toString(), "kamrel: Der Mitspieler hat das Spiel verlassen.\n");
  } finally {
    await context.close();
    host.close();
  }
});

test("the host killed in play: the page waits a moment, then plays both hands", { skip: kSkip }, async () => {
  const met = await meet();
  const { host, context, page } = met;
  try {
    await join(met);
    process.kill(host.pid(), "SIGKILL");
    await support.waitFor(page, "Warte auf Mitspieler ... Esc: allein weiterspielen");
    await page.waitForFunction(() => !Module.kamrel.paintedText().includes("Warte auf Mitspieler"),
                               null, { timeout: 30000 });
    // Playing alone, the page's keys steer both pieces again.
    await page.keyboard.press("Escape");
    await support.waitFor(page, "SORVIK Top Twenty", {
      between: async () => { await page.keyboard.press("Enter"); await page.waitForTimeout(300); },
    });
  } finally {
    await context.close();
    host.close();
  }
});

test("a page from a host already in a game says so, with Neu starten", { skip: kSkip }, async () => {
  const met = await meet();
  const { host, context, page } = met;
  const late = await context.newPage();
  try {
    await join(met);
    await late.goto(`http://127.0.0.1:${host.port}/`);
    await late.waitForFunction(() => window.Module && Module.kamrel && Module.kamrel.exitCode !== null,
                               null, { timeout: 20000 });
    assert.strictEqual(await late.textContent("#why"),
                       `kamrel: beim Gastgeber auf 127.0.0.1:${host.port} spielt schon jemand mit`);
    assert.ok(await late.isVisible("#restart"));
    // Nothing was painted: no page is read back either.
    assert.strictEqual(await support.text(late), "");
  } finally {
    await context.close();
    host.close();
  }
});

// A wrong code at the page's box, as at the terminal guest's: told how
// many tries are left, after five the host shows a new code, after ten
// from one address the page is turned away and says so, with Neu starten.
test("wrong codes at the page's box: a new code after five, turned away after ten", { skip: kSkip }, async () => {
  const { host, context, page, code } = await meet();
  const wrong = (code[0] === "1" ? "2" : "1") + code.slice(1);
  try {
    for (let tried = 1; tried <= 10; ++tried) {
      await support.type(page, wrong);
      await page.keyboard.press("Enter");
      if (tried === 10) break;
      await support.waitFor(page, tried === 5 ? "Der Gastgeber zeigt jetzt einen neuen."
                                              : `Noch ${5 - tried % 5} Versuch`, { timeout: 30000 });
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => !Module.kamrel.paintedText().includes("Falscher Code"));
    }
    await page.waitForFunction(() => Module.kamrel.exitCode !== null, null, { timeout: 30000 });
    assert.strictEqual(await page.textContent("#why"),
                       "kamrel: von hier kamen zu viele falsche Codes; der Gastgeber nimmt keinen mehr an");
    assert.ok(await page.isVisible("#restart"));
    // The host waits on for a guest from elsewhere.
    assert.ok(!host.ended());
  } finally {
    await context.close();
    host.close();
  }
});

// The host gone while the page's box waits for the code: the page says so.
test("the host gone at the page's code box: the page says so, with Neu starten", { skip: kSkip }, async () => {
  const { host, context, page } = await meet();
  try {
    process.kill(host.pid(), "SIGKILL");
    await page.waitForFunction(() => Module.kamrel.exitCode !== null, null, { timeout: 30000 });
    assert.strictEqual(await page.textContent("#why"), "kamrel: der Gastgeber hat die Verbindung beendet");
    assert.ok(await page.isVisible("#restart"));
    assert.strictEqual(await page.textContent("#restart"), "Neu starten");
  } finally {
    await context.close();
    host.close();
  }
});
