// The page in Debian's Chromium, headless: its size served gzipped, the
// time from navigation to its first frame, and the CPU of its renderer
// process and of all Chromium's at the title, at the level prompt (only the
// cursor blinks), paused and in a level-9 game, each beside a bare canvas
// that changes as often; the program's waits per second show whether a
// timer fires while nothing changes; and how closely the funeral march
// keeps its score, as the speaker plays it (the tests compare it with what
// the program asked for, which a busy machine stretches); and the canvas
// calls a frame (each frame the calls made in one turn of the page's
// script). Prints each figure and whether it is within its target.
//   node page_bench.js build/web/kamrel.html
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const zlib = require("node:zlib");
const support = require("../../tests/web/browser/page_support.js");

const kPage = path.resolve(process.argv[2] || "build/web/kamrel.html");
const kLoads = 11;
const kSeconds = 10;
const kLevel9Seconds = 5;

// A canvas the size of the page that changes one cell `rate` times a second.
const kBareCanvas = `<!doctype html><body style="margin:0;background:#000">
<canvas id="c" width="720" height="400"></canvas><script>
const context = document.getElementById("c").getContext("2d", {alpha: false});
const image = new ImageData(720, 400);
let n = 0;
function change() {
  image.data.fill((++n & 1) * 255, 0, 9 * 16 * 4);
  context.putImageData(image, 0, 0, 0, 0, 9, 16);
  setTimeout(change, 1000 / RATE);
}
if (RATE > 0) change();
</script>`;

// Counts the page's canvas calls, and its frames: the calls of one turn of
// its script, which ends before the next microtask.
const kCountCanvasCalls = `(() => {
  const counts = window.kamrelCanvas = {calls: 0, uploads: 0, frames: 0};
  let inFrame = false;
  const count = (name, upload) => {
    const proto = CanvasRenderingContext2D.prototype, original = proto[name];
    proto[name] = function (...args) {
      ++counts.calls;
      if (upload) ++counts.uploads;
      if (!inFrame) {
        inFrame = true;
        ++counts.frames;
        queueMicrotask(() => { inFrame = false; });
      }
      return original.apply(this, args);
    };
  };
  count("putImageData", true);
  count("drawImage", false);
  count("fillRect", false);
})();`;

function verdict(ok) { return ok ? "within the target" : "NOT within the target"; }

// The CPU seconds each of Chromium's processes has used so far, by id.
async function cpuSeconds(browserSession) {
  const { processInfo } = await browserSession.send("SystemInfo.getProcessInfo");
  return new Map(processInfo.map((p) => [p.id, { type: p.type, seconds: p.cpuTime }]));
}

// CPU over `seconds`, in % of one core: of all Chromium's processes and of
// the page's renderer (`renderer`, or the busiest one), and what the page
// counted meanwhile.
async function measure(browserSession, page, seconds, counters, renderer) {
  const before = await cpuSeconds(browserSession);
  const counted = counters ? await page.evaluate(counters) : [0, 0, 0, 0, 0];
  const start = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const after = await cpuSeconds(browserSession);
  const wall = (Date.now() - start) / 1000;
  const now = counters ? await page.evaluate(counters) : [0, 0, 0, 0, 0];
  let all = 0, busiest = null;
  const used = new Map();
  for (const [id, p] of after) {
    const delta = p.seconds - (before.has(id) ? before.get(id).seconds : 0);
    used.set(id, delta);
    all += delta;
    if (p.type === "renderer" && (busiest === null || delta > used.get(busiest))) busiest = id;
  }
  const own = renderer === undefined ? busiest : renderer;
  return {
    all: 100 * all / wall, page: 100 * (used.get(own) || 0) / wall, renderer: own,
    waits: (now[0] - counted[0]) / wall, draws: (now[1] - counted[1]) / wall,
    frames: (now[4] - counted[4]) / wall,
    callsPerFrame: (now[2] - counted[2]) / Math.max(1, now[4] - counted[4]),
    uploadsPerFrame: (now[3] - counted[3]) / Math.max(1, now[4] - counted[4]),
  };
}

// A page alone in a browser of its own, once it has settled.
async function alone(html) {
  const browser = await support.launch();
  try {
    const browserSession = await browser.newBrowserCDPSession();
    const page = await (await browser.newContext()).newPage();
    await page.setContent(html);
    await page.waitForTimeout(2000);
    return await measure(browserSession, page, kSeconds);
  } finally {
    await browser.close();
  }
}

function cpu(f) { return `${f.page.toFixed(2)} % (all of Chromium ${f.all.toFixed(2)} %)`; }

// The funeral march after a game ended at once: how far each note's length
// and onset lie from the score, as the page's speaker played them.
async function march(browser) {
  const context = await browser.newContext();
  const page = await support.open(context, "", "file://" + kPage);
  await support.waitFor(page, "Weiter mit Tastendruck.");
  await page.keyboard.press("Space");
  await support.waitFor(page, "Ihre Spielstärke");
  await page.keyboard.press("0");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !Module.kamrel.paintedText().includes("Ihre Spielstärke"));
  await page.waitForFunction(() => Module.kamrel.audioAsleep(), null, { timeout: 20000 });
  const score = support.written(support.kFuneralMarch);
  const tones = await support.watchTones(page);
  const heard = support.notesIn(await support.recordSpeaker(page, () => page.keyboard.press("Escape"),
    async () => {
      for (const until = Date.now() + 60000; Date.now() < until; await page.waitForTimeout(100)) {
        if (support.notesAsked(await tones()).length === score.length + 1) return;
      }
    })).slice(1);
  await context.close();
  if (heard.length !== score.length) return null;
  const lengths = [], onsets = [];
  score.forEach((note, i) => {
    lengths.push(Math.abs(heard[i].lengthMs - note.lengthMs));
    onsets.push(Math.abs(heard[i].onsetMs - heard[0].onsetMs - note.onsetMs));
  });
  const spread = (values) => {
    values.sort((a, b) => a - b);
    return `median ${values[values.length >> 1].toFixed(1)} ms, at most ${values[values.length - 1].toFixed(1)} ms`;
  };
  return { lengths: spread(lengths), onsets: spread(onsets) };
}

async function main() {
  const bytes = fs.readFileSync(kPage);
  const gzipped = zlib.gzipSync(bytes, { level: 9 }).length;
  // (with the guest's part in it: the meeting, the seal, libsodium, the lockstep layer)
  console.log(`page size: ${bytes.length} bytes, ${gzipped} gzipped (target under 260 KB): ${verdict(gzipped < 260 * 1024)}`);

  const figures = [];
  const browser = await support.launch();
  try {
    const loads = [];
    for (let i = 0; i < kLoads; ++i) {
      const context = await browser.newContext();
      const page = await support.open(context, "", "file://" + kPage);
      loads.push(await page.evaluate(() => Module.kamrel.firstFrameMs));
      await context.close();
    }
    loads.sort((a, b) => a - b);
    const median = loads[kLoads >> 1];
    console.log(`load to first frame: median ${median.toFixed(0)} ms of ${kLoads}, ${loads[0].toFixed(0)}–${loads[kLoads - 1].toFixed(0)} ms (target under 150 ms): ${verdict(median < 150)}`);

    const browserSession = await browser.newBrowserCDPSession();
    const counted = await browser.newContext();
    await counted.addInitScript(kCountCanvasCalls);
    const page = await support.open(counted, "", "file://" + kPage);
    const counters = () => [Module.kamrel.waits, Module.kamrel.draws, kamrelCanvas.calls,
                            kamrelCanvas.uploads, kamrelCanvas.frames];
    // The page's renderer is the busiest one at the title.
    let renderer;
    // (`timesBare`: a target of at most that many times the bare canvas)
    const take = async (name, target, timesBare, seconds = kSeconds) => {
      const figure = await measure(browserSession, page, seconds, counters, renderer);
      renderer = figure.renderer;
      figures.push({ name, target, timesBare, ...figure });
    };
    await support.waitFor(page, "Weiter mit Tastendruck.");
    await page.waitForTimeout(2000);
    await take("title", 1);
    await page.keyboard.press("Space");
    await support.waitFor(page, "Ihre Spielstärke");
    await take("level prompt");
    await page.keyboard.press("9");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !Module.kamrel.paintedText().includes("Ihre Spielstärke"));
    await page.keyboard.press("F10");
    // The audio falls asleep two seconds after the last tone.
    await page.waitForTimeout(2500);
    await take("paused", 1);
    await page.keyboard.press("x");
    // (a level-9 game left alone ends after about 7 s, and its sweep and
    // tune are no level 9)
    await take("level 9", undefined, 1.5, kLevel9Seconds);
    const played = await march(browser);
    console.log(played ? `the funeral march against its score: lengths ${played.lengths}; onsets ${played.onsets}`
                       : "the funeral march: not all of its notes were heard");
  } finally {
    await browser.close();
  }
  console.log(`an empty page: ${cpu(await alone(""))} of one core`);
  console.log("the page's renderer process (and all of Chromium's) in % of one core:");
  for (const f of figures) {
    const floor = await alone(kBareCanvas.replace(/RATE/g, String(Math.round(f.frames))));
    let within = f.target === undefined ? "" : ` (target under ${f.target} %): ${verdict(f.page < f.target)}`;
    if (f.timesBare !== undefined) {
      within = ` (target at most ${f.timesBare} × the bare canvas, ${(f.page / floor.page).toFixed(2)} ×): ${verdict(f.page <= f.timesBare * floor.page)}`;
    }
    console.log(`${f.name.padEnd(13)} ${cpu(f)}, ${f.waits.toFixed(1)} waits/s, ${f.draws.toFixed(1)} draws/s in ${f.frames.toFixed(1)} frames/s, ${f.callsPerFrame.toFixed(1)} canvas calls a frame (${f.uploadsPerFrame.toFixed(1)} uploads); a bare canvas changing as often: ${cpu(floor)}${within}`);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
