// The page in a real Chromium: what it shows against the window's raster,
// a whole run with the keys of a German keyboard, the table in the
// browser's storage across reloads, closings and damage, and a recorded
// game played back.
"use strict";
const assert = require("node:assert");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { test, before, after } = require("node:test");
const support = require("./page_support.js");

let browser;
before(async () => { browser = await support.launch(); });
after(async () => { await browser.close(); });

const kCp437 = { "Ä": 0x8E, "Ö": 0x99, "Ü": 0x9A, "ä": 0x84, "ö": 0x94, "ü": 0x81, "ß": 0xE1, "ë": 0x89 };
function cp437(word) {
  return Array.from(word, (c) => kCp437[c] || c.charCodeAt(0));
}

// From the title into a game, at level 9 unless told.
async function startGame(page, level = "9") {
  await support.waitFor(page, "Weiter mit Tastendruck.");
  await page.keyboard.press("Space");
  await support.waitFor(page, "Ihre Spielstärke");
  await page.keyboard.press(level);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !Module.kamrel.paintedText().includes("Ihre Spielstärke"));
}

// Both pieces dropped again and again until the game is over, on to the
// points; F7 first, so that no tune holds the run up (the sound is on).
async function playForPoints(page) {
  await page.keyboard.press("F7");
  await support.waitFor(page, "Punkte erreicht.", {
    timeout: 60000,
    between: async () => { await page.keyboard.press("Space"); await page.waitForTimeout(100); },
  });
}

// Esc ends the game; once the end sound is over and the keyboard quiet,
// Enter cuts the funeral march short: fewer of its notes are asked for
// than it has, however long the page took (counted, not timed).
async function endWithEsc(page) {
  const tones = await support.watchTones(page);
  const before = (await tones()).length;
  await page.keyboard.press("Escape");
  await page.waitForTimeout(1500);
  await support.waitFor(page, "SORVIK Top Twenty", {
    between: async () => { await page.keyboard.press("Enter"); await page.waitForTimeout(400); },
  });
  // (the end sound, then the march's notes)
  const sounded = support.notesAsked((await tones()).slice(before)).length;
  assert.ok(sounded < 1 + support.written(support.kFuneralMarch).length, `Enter did not cut the tune short: ${sounded} notes`);
}

// "n" to another game; the program ends with exit code 0.
async function endTheProgram(page) {
  await support.waitFor(page, "Noch ein Spiel (j/n) ?");
  await page.keyboard.press("n");
  await page.waitForFunction(() => Module.kamrel.exitCode !== null);
  assert.strictEqual(await page.evaluate(() => Module.kamrel.exitCode), 0);
}

// From the points to the Top Twenty, the name typed, the list that shows it
// as `shown`, and on to the question of another game.
async function enterName(page, name, shown) {
  await page.keyboard.press("x");
  await support.waitFor(page, "SORVIK Top Twenty");
  await page.keyboard.press("x");
  await support.waitFor(page, "Ihr Name:");
  await support.typeGerman(page, name);
  await page.keyboard.press("Enter");
  await support.waitFor(page, shown);
  await page.keyboard.press("x");
  await support.waitFor(page, "Noch ein Spiel (j/n) ?");
}

test("the title and the level prompt are the window's raster, pixel for pixel, in colour and ?mono", async () => {
  for (const query of ["", "?mono"]) {
    const context = await browser.newContext();
    const page = await support.open(context, query);
    await support.waitFor(page, "Weiter mit Tastendruck.");
    await support.expectCanvasIsTheWindowsRaster(page);
    // Scaled by whole numbers to the space above the bar, centred.
    await page.setViewportSize({ width: 1500, height: 900 });
    await page.waitForFunction(() => Module.kamrel.pageBox().width !== 720, null, { timeout: 20000 });
    assert.deepStrictEqual(await page.evaluate(() => {
      const box = Module.kamrel.pageBox();
      return [box.left, box.top, box.width, box.height];
    }), [30, 36, 1440, 800]);
    await page.keyboard.press("Space");
    await support.waitFor(page, "Ihre Spielstärke");
    const grey = await support.expectCanvasIsTheWindowsRaster(page);
    assert.strictEqual(grey, query === "?mono", `the canvas is ${grey ? "" : "not "}grey only`);
    // Ctrl+C is Ctrl-Break: in a game it ends the program as aborted.
    await page.keyboard.press("Enter");
    await support.waitFor(page, "P U N K T E");
    await page.keyboard.press("Control+c");
    await page.waitForFunction(() => Module.kamrel.exitCode !== null);
    assert.strictEqual(await page.evaluate(() => Module.kamrel.exitCode), 255);
    assert.match(await support.text(page), /program Kamrel aborted/);
    await context.close();
  }
});

test("a whole run: both hands, help, the tune cut short, a name with umlauts, the end", async () => {
  const context = await browser.newContext();
  const page = await support.open(context);
  // Both pieces as the canvas shows them, on the empty well's last row; at
  // level 0, where they take six seconds to land, however slowly the page
  // is read.
  await startGame(page, "0");
  const well = await support.wellOnCanvas(page);
  const empty = well[well.length - 1];
  let pieces = support.piecesInWell(well, empty);
  assert.strictEqual(pieces.length, 2, "the canvas does not show two pieces");
  // Each hand moves its piece, the right one on the keypad with NumLock on
  // (9: right) and off (7, Home: left): [code, key], then how many cells
  // the left and the right piece go.
  const moves = [
    [[["KeyW", "w"], ["Numpad9", "9"]], -1, +1],
    [[["KeyR", "r"], ["Numpad7", "Home"]], +1, -1],
  ];
  for (const [keys, left, right] of moves) {
    for (const [code, key] of keys) {
      await support.press(page, code, key, { text: key.length === 1 ? key : null });
    }
    let moved = null;
    for (const until = Date.now() + 5000; !moved && Date.now() < until;) {
      const now = support.piecesInWell(await support.wellOnCanvas(page), empty);
      if (now.length === 2 && support.fellAndMoved(pieces[0], now[0], left) !== null &&
          support.fellAndMoved(pieces[1], now[1], right) !== null) {
        moved = now;
      } else {
        await page.waitForTimeout(25);
      }
    }
    assert.ok(moved, `the canvas never showed the pieces ${left} and ${right} cells across after ${keys}`);
    pieces = moved;
  }
  await support.expectCanvasIsTheWindowsRaster(page);

  await page.keyboard.press("F1");
  await support.waitFor(page, "Online-Hilfe");
  await page.keyboard.press("x");
  await page.waitForFunction(() => !Module.kamrel.paintedText().includes("Online-Hilfe"));

  await endWithEsc(page);
  await page.keyboard.press("x");
  await support.waitFor(page, "Noch ein Spiel (j/n) ?");
  await page.keyboard.press("j");
  await support.waitFor(page, "Ihre Spielstärke");
  await page.keyboard.press("9");
  await page.keyboard.press("Enter");
  await playForPoints(page);
  // (the game writes each word of a name with a capital and small letters)
  await enterName(page, "äöüß ÄÖÜ", "1. Äöüß Äöü");
  await endTheProgram(page);
  assert.ok(await page.isVisible("#ended"));

  const table = await support.storedBytes(page, "KAMSCORE.DAT");
  assert.strictEqual(table.length, 560);
  assert.deepStrictEqual(table.slice(0, 9), [8, ...cp437("Äöüß Äöü")]);
  assert.ok((await support.storedBytes(page, "KAMSCORE.TXT")).length > 0);

  // The next run reads it, and offers the export for download; one that
  // is closed in its next game keeps what it added.
  await page.reload();
  await page.waitForFunction(() => Module.kamrel.firstFrameMs !== null);
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
  assert.strictEqual(download.suggestedFilename(), "KAMSCORE.TXT");
  assert.deepStrictEqual(Array.from(fs.readFileSync(await download.path())),
                         await support.storedBytes(page, "KAMSCORE.TXT"));
  await startGame(page);
  await playForPoints(page);
  await page.keyboard.press("x");
  await support.waitFor(page, "1. Äöüß Äöü");
  await page.keyboard.press("x");
  await support.waitFor(page, "Ihr Name:");
  await support.typeGerman(page, "Zoë");
  await page.keyboard.press("Enter");
  await support.waitFor(page, "Zoë");
  await page.keyboard.press("x");
  await support.waitFor(page, "Noch ein Spiel (j/n) ?");
  await page.keyboard.press("j");
  await support.waitFor(page, "Ihre Spielstärke");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !Module.kamrel.paintedText().includes("Ihre Spielstärke"));
  await support.waitFor(page, "P U N K T E");
  await page.close();
  const next = await context.newPage();
  await next.goto("file://" + process.env.KAMREL_PAGE);
  const kept = await support.storedBytes(next, "KAMSCORE.DAT");
  const names = [];
  for (let at = 0; at < 560; at += 28) names.push(kept.slice(at + 1, at + 1 + kept[at]));
  assert.ok(names.some((n) => n.length === 3 && n[2] === 0x89), "the entry made before the close is gone");
  await context.close();
});

test("the funeral march sounds from the page at its pitches and lengths", async () => {
  const context = await browser.newContext();
  const page = await support.open(context);
  // Level 0: no piece lands, no point is made while the audio falls asleep.
  await startGame(page, "0");
  assert.ok(await page.evaluate(() => Module.kamrel.audible()), "the key on the title did not unlock the sound");
  // The audio sleeps after two seconds of silence: the end sound wakes it.
  await page.waitForFunction(() => Module.kamrel.audioAsleep(), null, { timeout: 20000 });
  // Esc with no points: the end sound, a tenth of a second, then the march
  // of 6.4 s, recorded until the program has asked for all of it.
  const march = support.written(support.kFuneralMarch);
  const tones = await support.watchTones(page);
  const heard = support.notesIn(await support.recordSpeaker(page, () => page.keyboard.press("Escape"),
    async () => {
      for (const until = Date.now() + 60000; Date.now() < until; await page.waitForTimeout(100)) {
        if (support.notesAsked(await tones()).length === march.length + 1) return;
      }
    }));
  const asked = support.notesAsked(await tones());
  assert.strictEqual(asked.length, march.length + 1, JSON.stringify(asked));
  assert.strictEqual(heard.length, march.length + 1, JSON.stringify(heard));
  // Each note at its pitch, as long as the program held it and where it
  // put it on the page's own clock: the program's waits end late when the
  // machine is busy, which stretches a note but never shortens it (the
  // lengths on the program's own clock are the headless tests').
  const played = heard.slice(1), held = asked.slice(1);
  march.forEach((note, i) => {
    const got = played[i], want = held[i];
    const what = `note ${i + 1}: ${JSON.stringify(got)}, asked ${JSON.stringify(want)}`;
    assert.ok(Math.abs(got.hz - note.hz) <= note.hz * 0.005, what);
    assert.ok(Math.abs(got.lengthMs - want.lengthMs) <= 5, what);
    assert.ok(Math.abs(got.onsetMs - played[0].onsetMs - (want.onsetMs - held[0].onsetMs)) <= 5, what);
    assert.ok(want.lengthMs >= note.lengthMs - 1, what);
  });
  await context.close();
});

test("a hidden tab stops the program's clock, and it goes on when shown", async () => {
  const context = await browser.newContext();
  const page = await support.open(context);
  await startGame(page, "0");
  // (gives the moment on the page's clock)
  const show = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, "hidden", { value: h, configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
    return performance.now();
  }, hidden);
  const empty = (await support.wellOnCanvas(page))[23];
  const top = async () => Math.min(...(await support.piecesInWell(await support.wellOnCanvas(page), empty))
                                     .flatMap((piece) => piece.cells.map(([row]) => row)));
  // At level 0 the pieces fall a row in 260 ms: hidden for two seconds,
  // they stand, and go on from there, no further than the time since they
  // were shown allows on the page's own clock (the hidden seconds would
  // add seven rows and more).
  await show(true);
  const before = await top();
  const hidden = await page.evaluate(() => Module.kamrel.paintedPage());
  await page.waitForTimeout(2000);
  assert.deepStrictEqual(await page.evaluate(() => Module.kamrel.paintedPage()), hidden, "the game went on while hidden");
  const shown = await show(false);
  let after = before, sinceMs = 0;
  for (const until = Date.now() + 20000; after === before && Date.now() < until;) {
    after = await top();
    sinceMs = await page.evaluate((at) => performance.now() - at, shown);
  }
  assert.ok(after > before && after - before <= Math.floor(sinceMs / 260) + 1,
            `the pieces fell from row ${before} to ${after} in ${Math.round(sinceMs)} ms`);
  await context.close();
});

test("?partner=both plays the game by itself, and Esc still ends it", async () => {
  const context = await browser.newContext();
  const page = await support.open(context, "?partner=both");
  await startGame(page, "9");
  // No key of the page's until rows are removed: the computer's hands alone.
  const shown = await support.waitFor(page, "Balken:", { timeout: 60000 });
  const rows = async () => Number(/Balken:\s+(\d+)/.exec(await support.text(page))[1]);
  for (const until = Date.now() + 60000; (await rows()) < 2 && Date.now() < until;) {
    await page.waitForTimeout(200);
  }
  assert.ok((await rows()) >= 2, `no rows removed by the partner:\n${shown}`);
  assert.ok(!(await support.text(page)).includes("Punkte erreicht."), "the game ended by itself");
  await page.keyboard.press("Escape");
  await support.waitFor(page, "SORVIK Top Twenty", {
    between: async () => { await page.keyboard.press("Enter"); await page.waitForTimeout(400); },
  });
  await context.close();
});

// The names in a stored KAMSCORE.DAT, as CP437 bytes.
function storedNames(table) {
  const names = [];
  for (let at = 0; at + 28 <= table.length; at += 28) names.push(table.slice(at + 1, at + 1 + table[at]));
  return names.filter((name) => name.length > 0).map((name) => String.fromCharCode(...name));
}

test("two tabs merge their saves, and one waits for the other's lock", async () => {
  const context = await browser.newContext();
  const first = await support.open(context);
  const second = await support.open(context);
  // The second tab saves while the first plays on with the table it read at its start.
  await startGame(first);
  await startGame(second);
  await playForPoints(second);
  await enterName(second, "bernd", "1. Bernd");
  await endTheProgram(second);
  assert.deepStrictEqual(storedNames(await support.storedBytes(first, "KAMSCORE.DAT")), ["Bernd"]);

  await playForPoints(first);
  await enterName(first, "anna", "Anna");
  // A tab that holds the lock: the save waits for it a few seconds, then asks.
  await second.evaluate(() => {
    navigator.locks.request("KAMSCORE", () => new Promise((release) => { window.releaseSave = release; }));
  });
  await first.keyboard.press("n");
  const dialog = await support.waitFor(first, "Versuch wiederholen", { timeout: 10000 });
  assert.match(dialog, /Fehler beim Öffnen von "KAMSCORE.DAT"[^]*von einem anderen Programm gesperrt \(33\)/);
  await second.evaluate(() => window.releaseSave());
  await first.keyboard.press("j");
  await first.waitForFunction(() => Module.kamrel.exitCode !== null);
  assert.deepStrictEqual(storedNames(await support.storedBytes(first, "KAMSCORE.DAT")).sort(), ["Anna", "Bernd"]);
  await context.close();
});

// A KAMSCORE.DAT of one entry: `name`, levels 3 to 5, `points`, 1.1.2000.
function tableOfOne(name = "Upload", points = 1234) {
  const table = Buffer.alloc(560);
  table[0] = name.length;
  table.write(name, 1, "latin1");
  table[11] = 3;
  table[12] = 5;
  table.writeUInt16LE(points, 13);
  table[17] = 10;
  table.write("01.01.2000", 18, "latin1");
  return table;
}

// Chooses `table` for "KAMSCORE.DAT laden", and waits for the page's new
// start when the table changes.
async function loadTable(page, table, { reloads = true } = {}) {
  const choose = page.setInputFiles("#upload", { name: "KAMSCORE.DAT", mimeType: "application/octet-stream", buffer: table });
  if (!reloads) return choose;
  await Promise.all([page.waitForEvent("load"), choose]);
  await page.waitForFunction(() => window.Module && Module.kamrel && Module.kamrel.firstFrameMs !== null);
}

// The message the page shows; with `after`, the first one that is not that
// one (the bar keeps a message for some seconds, and a busy machine may
// show the new one only later).
async function message(page, after = null) {
  await page.waitForFunction((old) => {
    const shown = document.getElementById("message");
    return !shown.hidden && shown.textContent !== old;
  }, after);
  return page.evaluate(() => document.getElementById("message").textContent);
}

test("a loaded table is merged into the stored one, never put in its place, and a click answers the last question", async () => {
  const context = await browser.newContext();
  const page = await support.open(context);
  await page.evaluate((bytes) => localStorage.setItem("KAMSCORE.DAT", String.fromCharCode(...bytes)),
                      Array.from(tableOfOne("Anna", 500)));
  await loadTable(page, tableOfOne());
  assert.deepStrictEqual(storedNames(await support.storedBytes(page, "KAMSCORE.DAT")), ["Upload", "Anna"]);
  const first = await message(page);
  assert.strictEqual(first, "KAMSCORE.DAT geladen: 1 neuer Eintrag.");
  // The same again adds nothing: nothing is stored, and the page goes on.
  await loadTable(page, tableOfOne(), { reloads: false });
  assert.strictEqual(await message(page, first), "KAMSCORE.DAT geladen: kein neuer Eintrag.");
  // A file of 100 bytes holds three whole entries of 28, which join them.
  const broken = Buffer.from(Array.from({ length: 100 }, (_, i) => (i * 37 + 11) & 0xFF));
  await loadTable(page, broken);
  assert.strictEqual(await message(page), "KAMSCORE.DAT geladen: 3 neue Einträge.");
  const merged = await support.storedBytes(page, "KAMSCORE.DAT");
  const names = storedNames(merged);
  assert.strictEqual(names.length, 5, JSON.stringify(names));
  assert.deepStrictEqual(names.slice(3), ["Upload", "Anna"]);
  // The program reads it at its start, and a run that adds nothing leaves it.
  await startGame(page);
  await endWithEsc(page);
  assert.match(await support.text(page), /^ +4\. Upload +3-5 +1234\/0 +01\.01\.2000$/m);
  assert.match(await support.text(page), /^ +5\. Anna +3-5 +500\/0 +01\.01\.2000$/m);
  await page.keyboard.press("x");
  await support.waitFor(page, "Noch ein Spiel (j/n) ?");
  await support.clickOn(page, "Nein");
  await page.waitForFunction(() => Module.kamrel.exitCode !== null);
  assert.strictEqual(await page.evaluate(() => Module.kamrel.exitCode), 0);
  assert.deepStrictEqual(await support.storedBytes(page, "KAMSCORE.DAT"), merged);
  await context.close();
});

test("a stored table with characters no byte stands for is unreadable: the load dialog, and it is never replaced", async () => {
  const context = await browser.newContext();
  const page = await support.open(context);
  const unreadable = "€".repeat(10) + "\u0000".repeat(550);
  await page.evaluate((item) => localStorage.setItem("KAMSCORE.DAT", item), unreadable);
  await page.reload();
  await page.waitForFunction(() => Module.kamrel.firstFrameMs !== null);
  await support.waitFor(page, "Weiter mit Tastendruck.");
  await page.keyboard.press("Space");
  const unread = /Fehler beim Öffnen von "KAMSCORE.DAT"[^]*Lesefehler auf dem Gerät \(30\)[^]*Versuch wiederholen/;
  assert.match(await support.waitFor(page, "Versuch wiederholen"), unread);
  await page.keyboard.press("n");
  await support.waitFor(page, "Ihre Spielstärke");
  // Nor does a loaded table go over it.
  await loadTable(page, tableOfOne(), { reloads: false });
  assert.strictEqual(await message(page), "Die gespeicherte KAMSCORE.DAT ist unlesbar und bleibt, wie sie ist.");
  await page.keyboard.press("9");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !Module.kamrel.paintedText().includes("Ihre Spielstärke"));
  await endWithEsc(page);
  await page.keyboard.press("x");
  await support.waitFor(page, "Noch ein Spiel (j/n) ?");
  await page.keyboard.press("n");
  // The save asks again, and leaves it.
  assert.match(await support.waitFor(page, "Versuch wiederholen"), unread);
  await page.keyboard.press("n");
  await page.waitForFunction(() => Module.kamrel.exitCode !== null, null, { timeout: 20000 });
  assert.strictEqual(await page.evaluate(() => Module.kamrel.exitCode), 0);
  assert.strictEqual(await page.evaluate(() => localStorage.getItem("KAMSCORE.DAT")), unreadable);
  await context.close();
});

test("storage that refuses the table gives the retry dialog, and the program goes on", async () => {
  const context = await browser.newContext();
  await context.addInitScript(() => {
    Storage.prototype.setItem = function () {
      throw new DOMException("quota", "QuotaExceededError");
    };
  });
  const page = await support.open(context);
  await startGame(page);
  await playForPoints(page);
  await enterName(page, "anna", "1. Anna");
  await page.keyboard.press("n");
  // Each file asks on its own; a retry that fails again asks again.
  for (const [file, answers] of [["KAMSCORE.DAT", "jn"], ["KAMSCORE.TXT", "n"]]) {
    for (const answer of answers) {
      const dialog = await support.waitFor(page, `Fehler beim Umbenennen in "${file}"`);
      assert.match(dialog, /Der Datenträger ist voll \(39\)[^]*Versuch wiederholen \(j\/n\) \?/);
      await page.keyboard.press(answer);
      await page.waitForFunction((f) => !Module.kamrel.paintedText().includes(f), file);
    }
  }
  await page.waitForFunction(() => Module.kamrel.exitCode !== null, null, { timeout: 20000 });
  assert.strictEqual(await page.evaluate(() => Module.kamrel.exitCode), 0);
  await context.close();
});

test("a game recorded in the terminal plays back in the page to the same final screen", async (t) => {
  const recordings = process.env.KAMREL_RECORDINGS_DIR;
  const server = await support.serve({
    "kamrel.html": process.env.KAMREL_PAGE,
    "one_game_mono.kamrec": path.join(recordings, "one_game_mono.kamrec"),
  });
  t.after(() => server.close());
  const context = await browser.newContext();
  t.after(() => context.close());
  const base = `http://127.0.0.1:${server.address().port}/kamrel.html`;
  const page = await support.open(context, "?replay=one_game_mono.kamrec", base);
  const said = [];
  page.on("console", (m) => said.push(m.text()));
  const screens = await support.watchScreens(page);
  await page.waitForFunction(() => Module.kamrel.exitCode !== null, null, { timeout: 60000 });
  assert.strictEqual(await page.evaluate(() => Module.kamrel.exitCode), 0);
  assert.deepStrictEqual(said.filter((line) => line.startsWith("kamrel:")), []);

  // The screen the last input found (the golden of the terminal's replay),
  // then only the answer to it and the page the program leaves.
  const golden = fs.readFileSync(path.join(process.env.KAMREL_GOLDEN_DIR, "replay_one_game_mono.txt"), "utf8")
                   .split("--- exit code")[0];
  const shown = (await screens()).map(support.screenDump);
  const at = shown.lastIndexOf(support.trimDump(golden));
  assert.ok(at >= 0, `the final screen never showed; the last was:\n${shown[shown.length - 2]}`);
  assert.ok(shown.length - at <= 3, `${shown.length - at - 1} screens came after the final one`);
});

test("a recording that cannot be played ends on the end page, which names its address; a new start plays without it", async (t) => {
  const recording = fs.readFileSync(path.join(process.env.KAMREL_RECORDINGS_DIR, "one_game_mono.kamrec"));
  let seed = 27;
  const random = Buffer.from(Array.from({ length: 3000 }, () => (seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF) >> 16 & 0xFF));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kamrel-recordings-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const files = { "kamrel.html": process.env.KAMREL_PAGE };
  // Each with what the end page says after its address, and the exit code:
  // a recording that merely breaks off plays up to there.
  const cases = [
    ["zufall.kamrec", random, "ist keine KAMREL-Aufzeichnung", 2],
    ["kurz.kamrec", recording.subarray(0, 20), "endet mitten im Kopf der Aufzeichnung", 2],
    ["kaputt.kamrec", Buffer.concat([recording, Buffer.alloc(8, 0xEE)]), "ist ab Byte 1220 beschädigt (Daten nach der Endmarke)", 2],
    ["abgebrochen.kamrec", recording.subarray(0, 400), "bricht nach 400 Bytes", 0],
    ["fehlt.kamrec", null, "lässt sich nicht laden (404 Not Found)", 2],
  ];
  for (const [name, bytes] of cases) {
    if (!bytes) continue;
    files[name] = path.join(dir, name);
    fs.writeFileSync(files[name], bytes);
  }
  const server = await support.serve(files);
  t.after(() => server.close());
  const base = `http://127.0.0.1:${server.address().port}/kamrel.html`;
  const context = await browser.newContext();
  t.after(() => context.close());
  for (const [name, , why, code] of cases) {
    const page = await support.open(context, `?mono&replay=${name}`, base, { drawn: false });
    await page.waitForFunction(() => Module.kamrel.exitCode !== null, null, { timeout: 60000 });
    assert.strictEqual(await page.evaluate(() => Module.kamrel.exitCode), code, name);
    assert.ok(await page.isVisible("#ended"), `${name}: no end page`);
    const said = await page.evaluate(() => document.getElementById("ended").innerText);
    assert.ok(said.includes(`kamrel: ${name} ${why}`), `${name}: the end page says ${JSON.stringify(said)}`);
    assert.ok(!(await page.evaluate(() => document.body.innerText)).includes("/kamrel-replay"), name);
    if (name !== "fehlt.kamrec") {
      await page.close();
      continue;
    }
    // "Neu starten" starts the game without the recording, with the rest of the address.
    await Promise.all([page.waitForEvent("load"), page.click("#restart")]);
    assert.strictEqual(new URL(page.url()).search, "?mono");
    await page.waitForFunction(() => window.Module && Module.kamrel && Module.kamrel.firstFrameMs !== null);
    await support.waitFor(page, "Weiter mit Tastendruck.");
    await page.keyboard.press("Space");
    await support.waitFor(page, "Ihre Spielstärke");
  }
});
