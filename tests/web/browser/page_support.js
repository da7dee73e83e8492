// What the browser tests share: Debian's Chromium through playwright-core,
// the page, keys as the keyboard sends them, and the page read back.
"use strict";
const assert = require("node:assert");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const kPage = process.env.KAMREL_PAGE;

// Chromium, with `more` arguments.
async function launch(more = []) {
  // The closed network refuses what Chromium would fetch by itself.
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--autoplay-policy=no-user-gesture-required", ...more];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: process.env.KAMREL_CHROMIUM, args });
}

// The page at `base` + `query`, once it has drawn its first frame (or,
// with `drawn` false, once it has its script).
async function open(context, query = "", base = "file://" + kPage, { drawn = true } = {}) {
  const page = await context.newPage();
  page.on("pageerror", (e) => console.log("page error:", e.message));
  await page.goto(base + query);
  await page.waitForFunction((d) => window.Module && Module.kamrel && (!d || Module.kamrel.firstFrameMs !== null), drawn);
  return page;
}

function text(page) {
  return page.evaluate(() => Module.kamrel.paintedText());
}

// Waits until the page shows `wanted`; on the way, `between` (a key, say)
// may nudge it along.
async function waitFor(page, wanted, { timeout = 20000, between = null } = {}) {
  const until = Date.now() + timeout;
  for (;;) {
    const shown = await text(page);
    if (shown.includes(wanted)) return shown;
    if (Date.now() > until) assert.fail(`the page never showed "${wanted}":\n${shown}`);
    if (between) await between();
    await page.waitForTimeout(50);
  }
}

// A key as the keyboard sends it, with the text it types: playwright's own
// typing sends no key for an umlaut.
async function press(page, code, key, { text: typed = null, modifiers = 0 } = {}) {
  const session = await cdp(page);
  const down = { type: typed ? "keyDown" : "rawKeyDown", code, key, modifiers };
  if (typed) Object.assign(down, { text: typed, unmodifiedText: typed });
  await session.send("Input.dispatchKeyEvent", down);
  await session.send("Input.dispatchKeyEvent", { type: "keyUp", code, key, modifiers });
}

const sessions = new WeakMap();
async function cdp(page) {
  if (!sessions.has(page)) sessions.set(page, await page.context().newCDPSession(page));
  return sessions.get(page);
}

// Characters of the US board: their code and key.
async function type(page, characters) {
  for (const c of characters) {
    const code = /[a-z]/i.test(c) ? "Key" + c.toUpperCase() : /[0-9]/.test(c) ? "Digit" + c
                 : c === " " ? "Space" : "Unidentified";
    await press(page, code, c, { text: c, modifiers: /[A-Z]/.test(c) ? 8 : 0 });
  }
}

// The German layout's umlauts and ß, on their places of the board.
const kGermanCodes = { "ä": "Quote", "ö": "Semicolon", "ü": "BracketLeft", "ß": "Minus",
                       "Ä": "Quote", "Ö": "Semicolon", "Ü": "BracketLeft" };
async function typeGerman(page, word) {
  for (const c of word) {
    if (kGermanCodes[c]) {
      await press(page, kGermanCodes[c], c, { text: c, modifiers: c === c.toUpperCase() && c !== "ß" ? 8 : 0 });
    } else {
      await type(page, c);
    }
  }
}

// The canvas against the window's raster of the same page: equal pixel for
// pixel. Gives whether the canvas is all grey.
async function expectCanvasIsTheWindowsRaster(page) {
  // Both in one look, as base64: an array of a million numbers takes seconds
  // to cross, while the game runs on.
  const shot = await page.evaluate(() => {
    const canvas = document.getElementById("page");
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = "";
    for (let i = 0; i < pixels.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
    }
    return { painted: Module.kamrel.paintedPage(), pixels: btoa(binary) };
  });
  const pixels = Buffer.from(shot.pixels, "base64");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kamrel-raster-"));
  try {
    fs.writeFileSync(path.join(dir, "page"), Buffer.from(shot.painted));
    execFileSync(process.env.KAMREL_RASTER_PAGE, [path.join(dir, "page"), path.join(dir, "rgba")]);
    const expected = fs.readFileSync(path.join(dir, "rgba"));
    assert.strictEqual(pixels.length, expected.length);
    let differ = 0;
    for (let i = 0; i < expected.length; ++i) if (expected[i] !== pixels[i]) ++differ;
    assert.strictEqual(differ, 0, `${differ} bytes of the canvas differ from the window's raster`);
    // Whether it is all grey, as a monochrome page is.
    for (let i = 0; i < pixels.length; i += 4) {
      if (pixels[i] !== pixels[i + 1] || pixels[i] !== pixels[i + 2]) return false;
    }
    return true;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// A click of the left button on the first cell of `text` on the page.
async function clickOn(page, text) {
  const at = await page.evaluate((wanted) => {
    const cells = Module.kamrel.paintedPage();
    for (let row = 0; row < 25; ++row) {
      const line = Array.from({ length: 80 }, (_, col) => String.fromCharCode(cells[(row * 80 + col) * 2])).join("");
      const col = line.indexOf(wanted);
      if (col >= 0) {
        const box = Module.kamrel.pageBox();
        return { x: box.left + (col * 9 + 4) * box.width / 720, y: box.top + (row * 16 + 8) * box.height / 400 };
      }
    }
    return null;
  }, text);
  assert.ok(at, `the page shows no "${text}"`);
  await page.mouse.click(at.x, at.y);
}

// The well as the canvas shows it: the colour in the middle of each of its
// 24 × 20 cells (two screen columns each, from the 21st), row by row.
const kWell = { left: 20, cells: 20, rows: 24 };
function wellOnCanvas(page) {
  return page.evaluate((well) => {
    const canvas = document.getElementById("page");
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const colours = [];
    for (let row = 0; row < well.rows; ++row) {
      const line = [];
      for (let cell = 0; cell < well.cells; ++cell) {
        const at = ((row * 16 + 8) * canvas.width + (well.left + cell * 2) * 9 + 8) * 4;
        line.push(`${pixels[at]},${pixels[at + 1]},${pixels[at + 2]}`);
      }
      colours.push(line);
    }
    return colours;
  }, kWell);
}

// The falling pieces in a well read from the canvas, left to right: each
// a colour and its cells. `empty` is a row of the empty well; a cell that
// shows anything else is a piece's.
function piecesInWell(colours, empty) {
  const seen = colours.map((line) => line.map(() => false));
  const pieces = [];
  colours.forEach((line, row) => line.forEach((colour, cell) => {
    if (seen[row][cell] || colour === empty[cell]) return;
    const piece = { colour, cells: [] };
    const open = [[row, cell]];
    seen[row][cell] = true;
    while (open.length) {
      const [r, c] = open.pop();
      piece.cells.push([r, c]);
      for (const [nr, nc] of [[r + 1, c], [r - 1, c], [r, c + 1], [r, c - 1]]) {
        if (colours[nr] && colours[nr][nc] === colour && !seen[nr][nc]) {
          seen[nr][nc] = true;
          open.push([nr, nc]);
        }
      }
    }
    pieces.push(piece);
  }));
  return pieces.sort((a, b) => Math.min(...a.cells.map((x) => x[1])) - Math.min(...b.cells.map((x) => x[1])));
}

// How far `after` lies from `before` when it is the same piece moved
// `cells` across and some rows down (it falls meanwhile); null if it is not.
function fellAndMoved(before, after, cells) {
  if (before.colour !== after.colour || before.cells.length !== after.cells.length) return null;
  const key = ([r, c]) => `${r},${c}`;
  const target = new Set(after.cells.map(key));
  for (let down = 0; down <= 24; ++down) {
    if (before.cells.every(([r, c]) => target.has(key([r + down, c + cells])))) return down;
  }
  return null;
}

// The funeral march as written, "octave/note/duration" entries.
const kFuneralMarch = "3/12/750 0/0/0 3/12/250 0/0/500 3/12/250 0/0/0 3/12/750 0/0/150 4/3/750 0/0/0 " +
                      "4/2/250 0/0/0 4/2/750 3/12/250 0/0/0 3/12/250 0/0/500 3/11/250 0/0/0 3/12/750";

// The notes of a score: each entry with a pitch and a length is a note at
// the equal-tempered pitch of its octave and note, 1 = C.
function written(score) {
  const notes = [];
  let at = 0;
  for (const entry of score.split(" ")) {
    const [octave, note, duration] = entry.split("/").map(Number);
    if (note !== 0 && duration > 0) {
      notes.push({ onsetMs: at, lengthMs: duration, hz: 32.625 * Math.pow(2, octave + (note - 1) / 12) });
    }
    at += duration;
  }
  return notes;
}

// What the speaker played from `start` on, once `until` is done and the
// audio thread has had a second to render what came last: its samples as
// the page's audio thread rendered them, and their rate.
async function recordSpeaker(page, start, until) {
  await page.evaluate(() => Module.kamrel.recordAudio());
  await start();
  await until();
  await page.waitForTimeout(1000);
  const taken = await page.evaluate(async () => {
    const audio = await Module.kamrel.takeAudio();
    const bytes = new Uint8Array(audio.samples.buffer);
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return { samples: btoa(binary), rate: audio.rate };
  });
  const bytes = Buffer.from(taken.samples, "base64");
  return { samples: new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2), rate: taken.rate };
}

// The notes in the samples: every stretch of sound between silences, its
// pitch from the distance of its rising edges. A stretch of less than a
// millisecond is a note of no length whose switch-off fell a sample later.
function notesIn({ samples, rate }) {
  const notes = [];
  for (let i = 0; i < samples.length;) {
    if (samples[i] === 0) {
      ++i;
      continue;
    }
    const onset = i;
    const rising = [];
    for (; i < samples.length && samples[i] !== 0; ++i) {
      if (i > onset && samples[i - 1] < 0 && samples[i] > 0) rising.push(i);
    }
    if (i - onset < rate / 1000) continue;
    const hz = rising.length < 2 ? 0 : (rising.length - 1) * rate / (rising[rising.length - 1] - rising[0]);
    notes.push({ onsetMs: 1000 * onset / rate, lengthMs: 1000 * (i - onset) / rate, hz });
  }
  return notes;
}

// Every tone the program asks of the speaker from now on, with the moment
// on the page's clock: a function that gives them all so far. The program
// calls Module.kamrel.tone by name, so a wrapper sees each call.
async function watchTones(page) {
  await page.evaluate(() => {
    if (window.kamrelTones) return;
    window.kamrelTones = [];
    const tone = Module.kamrel.tone;
    Module.kamrel.tone = (hz) => {
      kamrelTones.push({ atMs: performance.now(), hz });
      tone(hz);
    };
  });
  return () => page.evaluate(() => window.kamrelTones);
}

// The notes in the tones asked for, as notesIn finds them in the samples:
// every stretch of sound between silences, its last pitch (a sweep's
// changes are one stretch), a stretch of less than a millisecond left out.
// A stretch still sounding is left out too.
function notesAsked(tones) {
  const notes = [];
  let onset = null, hz = 0;
  for (const tone of tones) {
    if (tone.hz !== 0) {
      if (onset === null) onset = tone.atMs;
      hz = tone.hz;
    } else if (onset !== null) {
      if (tone.atMs - onset >= 1) notes.push({ onsetMs: onset, lengthMs: tone.atMs - onset, hz });
      onset = null;
    }
  }
  return notes;
}

// Files of `dir` on 127.0.0.1, for what a page may fetch only over HTTP.
function serve(files) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname.slice(1));
    if (!(name in files)) {
      response.writeHead(404);
      return response.end();
    }
    response.writeHead(200, { "Content-Type": name.endsWith(".html") ? "text/html" : "application/octet-stream" });
    response.end(fs.readFileSync(files[name]));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Every page the canvas shows from now on, as text and cells: a function
// that gives them all so far.
async function watchScreens(page) {
  await page.evaluate(() => {
    window.kamrelScreens = [];
    const look = () => {
      const text = Module.kamrel.paintedText(), cells = Module.kamrel.paintedPage();
      const last = kamrelScreens[kamrelScreens.length - 1];
      if (cells && (!last || last.text !== text || last.cells.join() !== cells.join())) {
        kamrelScreens.push({ text, cells });
      }
    };
    setInterval(look, 4);
  });
  return () => page.evaluate(() => window.kamrelScreens);
}

// A screen as the headless tests dump it: its text, blank lines at either
// end left out, and its attributes, a letter each, with their legend.
function screenDump({ text, cells }) {
  const kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const letterOf = new Map();
  let layer = "", legend = [];
  for (let row = 0; row < 25; ++row) {
    for (let col = 0; col < 80; ++col) {
      const attr = cells[(row * 80 + col) * 2 + 1];
      if (!letterOf.has(attr)) {
        letterOf.set(attr, kLetters[letterOf.size % kLetters.length]);
        legend.push(`${letterOf.get(attr)}=${attr.toString(16).toUpperCase().padStart(2, "0")}`);
      }
      layer += letterOf.get(attr);
    }
    layer += "\n";
  }
  return trimDump(text + "--- attributes ---\n" + layer + legend.join(" ") + "\n");
}

function trimDump(dump) {
  const [text, attributes] = dump.split("--- attributes ---\n");
  const lines = text.split("\n").map((line) => line.trimEnd());
  while (lines.length && lines[0] === "") lines.shift();
  while (lines.length && lines[lines.length - 1] === "") lines.pop();
  return lines.join("\n") + "\n--- attributes ---\n" + attributes;
}

// The box of each element `selectors` names ("page": where the page's
// pixels show), in CSS pixels, with the window's size and the device
// pixel ratio.
function boxes(page, selectors) {
  return page.evaluate((names) => {
    const box = (element) => {
      const b = element.getBoundingClientRect();
      return { left: b.left, top: b.top, right: b.right, bottom: b.bottom, width: b.width, height: b.height };
    };
    const found = {};
    for (const name of names) {
      if (name !== "page") {
        found[name] = box(document.querySelector(name));
        continue;
      }
      const b = Module.kamrel.pageBox();
      found[name] = box({ getBoundingClientRect: () => ({ ...b, right: b.left + b.width, bottom: b.top + b.height }) });
    }
    return { found, width: innerWidth, height: innerHeight, ratio: devicePixelRatio };
  }, selectors);
}

function overlap(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// What the screen shows, in its own pixels (a screenshot), beside the
// canvas's pixels: both RGBA, the screenshot `width` × `height`.
async function screenAndCanvas(page) {
  const png = await page.screenshot();
  const taken = await page.evaluate(async (b64) => {
    const base64 = (pixels) => {
      let binary = "";
      for (let i = 0; i < pixels.length; i += 0x8000) binary += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
      return btoa(binary);
    };
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const shot = await createImageBitmap(new Blob([bytes], { type: "image/png" }),
                                         { colorSpaceConversion: "none", premultiplyAlpha: "none" });
    const decoded = new OffscreenCanvas(shot.width, shot.height).getContext("2d");
    decoded.drawImage(shot, 0, 0);
    const canvas = document.getElementById("page");
    return { width: shot.width, height: shot.height,
             screen: base64(decoded.getImageData(0, 0, shot.width, shot.height).data),
             canvas: base64(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data) };
  }, png.toString("base64"));
  return { width: taken.width, height: taken.height,
           screen: Buffer.from(taken.screen, "base64"), canvas: Buffer.from(taken.canvas, "base64") };
}

// Stops the program's clock as a hidden tab does (the page still draws
// for a screenshot), or lets it go on.
function showAsHidden(page, hidden) {
  return page.evaluate((h) => {
    Object.defineProperty(document, "hidden", { value: h, configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
}

function storedBytes(page, name) {
  return page.evaluate((n) => {
    const value = localStorage.getItem(n);
    return value === null ? null : Array.from(value, (c) => c.charCodeAt(0));
  }, name);
}

module.exports = { launch, open, text, waitFor, press, type, typeGerman, expectCanvasIsTheWindowsRaster,
                   serve, storedBytes, boxes, overlap, screenAndCanvas, showAsHidden, clickOn, kFuneralMarch, written,
                   recordSpeaker, notesIn, watchTones, notesAsked, wellOnCanvas, piecesInWell, fellAndMoved,
                   watchScreens, screenDump, trimDump };
