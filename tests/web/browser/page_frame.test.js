// The page around the game in a real Chromium: where the canvas lies on
// the screen's own pixels at several device scales and window sizes, the
// bar with the tools and the messages beside it, and the end page.
"use strict";
const assert = require("node:assert");
const { test, before, after } = require("node:test");
const support = require("./page_support.js");

let browser;
before(async () => { browser = await support.launch(); });
after(async () => { await browser.close(); });

const kNoExport = "Noch ist keine KAMSCORE.TXT gespeichert.";

// The page in `context`, once it has been laid out and drawn.
async function openLaidOut(context) {
  const page = await support.open(context);
  await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
  return page;
}

// The page in a window of `width` × `height` CSS pixels at `ratio` device
// pixels to one (playwright's emulated scale).
async function openSized(width, height, ratio = 1) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: ratio });
  return { context, page: await openLaidOut(context) };
}

test("the bar never covers the page, and a window smaller than the page shows it whole, scaled down", async () => {
  for (const [width, height] of [[720, 400], [1440, 800], [1001, 601], [1500, 900], [600, 300], [480, 270]]) {
    const { context, page } = await openSized(width, height);
    const where = `at ${width} × ${height}`;
    // A message on the bar too.
    await page.click("#download");
    const tools = ["#download", "label:has(#upload)", "#message"];
    const { found } = await support.boxes(page, ["page", "#shown", "#bar", ...tools]);
    const canvas = found["page"];
    for (const name of ["page", ...tools]) {
      const box = found[name];
      assert.ok(box.width > 0 && box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height,
                `${name} is not all in the window ${where}: ${JSON.stringify(box)}`);
      // (nor anything of the space the page is centred in)
      if (name !== "page") assert.ok(!support.overlap(box, found["#shown"]), `${name} covers the page ${where}`);
    }
    assert.ok(Math.abs(canvas.width / canvas.height - 720 / 400) < 0.01, `the page is out of shape ${where}`);
    // Scaled by whole numbers while that fits above the bar, as far as it
    // fits; down to fit where not even its own size does.
    const space = { width, height: found["#bar"].top };
    const zoom = Math.min(space.width / 720, space.height / 400);
    if (zoom >= 1) {
      const whole = Math.floor(zoom);
      assert.deepStrictEqual([canvas.width, canvas.height], [720 * whole, 400 * whole], where);
    } else {
      assert.ok(canvas.width >= space.width - 1 || canvas.height >= space.height - 1,
                `the page does not fill the window ${where}: ${JSON.stringify(canvas)}`);
      // The title shows there, and only there.
      const shown = await support.screenAndCanvas(page);
      let inside = 0, outside = 0;
      for (let y = 0; y < Math.floor(space.height); ++y) {
        for (let x = 0; x < space.width; ++x) {
          const at = (y * shown.width + x) * 4;
          if (shown.screen[at] + shown.screen[at + 1] + shown.screen[at + 2] === 0) continue;
          const within = x >= Math.floor(canvas.left) && x < Math.ceil(canvas.right) &&
                         y >= Math.floor(canvas.top) && y < Math.ceil(canvas.bottom);
          if (within) ++inside; else ++outside;
        }
      }
      assert.strictEqual(outside, 0, `${outside} pixels drawn beside the page ${where}`);
      assert.ok(inside > canvas.width * canvas.height / 20, `only ${inside} pixels of the page drawn ${where}`);
    }
    await context.close();
  }
});

// The canvas on the screen as `page` shows it at `ratio`: on whole pixels,
// centred, as large as it fits, each of its pixels a square of them.
async function expectPixelForPixel(page, ratio, where) {
  await support.waitFor(page, "Weiter mit Tastendruck.");
  await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
  // The title's logo moves: held still for the look.
  await support.showAsHidden(page, true);
  await page.waitForTimeout(300);
  const { found, ratio: shownRatio } = await support.boxes(page, ["page", "#bar"]);
  assert.ok(Math.abs(shownRatio - ratio) < 1e-6, `the page sees ${shownRatio} device pixels to one ${where}`);
  const shown = await support.screenAndCanvas(page);
  const box = found["page"];
  const [left, top, wide, high] = [box.left, box.top, box.width, box.height].map((v) => v * ratio);
  for (const [name, value] of [["left", left], ["top", top], ["width", wide], ["height", high]]) {
    assert.ok(Math.abs(value - Math.round(value)) < 0.02, `the canvas's ${name} is ${value} screen pixels ${where}`);
  }
  const [x0, y0, w, h] = [left, top, wide, high].map(Math.round);
  const zoom = w / 720;
  assert.ok(Number.isInteger(zoom) && h === 400 * zoom, `the canvas is ${w} × ${h} screen pixels ${where}`);
  // Centred in the space above the bar, an odd pixel to the right and
  // below. (At a scale that is no whole number Chromium's layout may be
  // a pixel wider than what it draws: there a pixel either way.)
  const right = shown.width - x0 - w, below = Math.round(found["#bar"].top * ratio) - y0 - h;
  const odd = Number.isInteger(ratio) ? 0 : 1;
  assert.ok(x0 - odd <= right && right <= x0 + 1, `${x0} pixels left of the canvas, ${right} right ${where}`);
  assert.ok(y0 - odd <= below && below <= y0 + 1, `${y0} pixels above the canvas, ${below} below ${where}`);
  assert.ok(720 * (zoom + 1) > shown.width || 400 * (zoom + 1) > y0 + h + below,
            `the canvas could be larger than ${zoom} times ${where}`);
  // On the screen each of the canvas's pixels is a square of `zoom` × `zoom`.
  let differ = 0;
  for (let y = 0; y < h; ++y) {
    for (let x = 0; x < w; ++x) {
      const on = ((y0 + y) * shown.width + x0 + x) * 4, of = (Math.floor(y / zoom) * 720 + Math.floor(x / zoom)) * 4;
      if (shown.screen[on] !== shown.canvas[of] || shown.screen[on + 1] !== shown.canvas[of + 1] ||
          shown.screen[on + 2] !== shown.canvas[of + 2]) {
        ++differ;
      }
    }
  }
  assert.strictEqual(differ, 0, `${differ} screen pixels differ from the canvas's ${where}`);
}

// A screen of `ratio` device pixels to one, as Chromium draws for one, with
// a window of `width` × `height` on it; and the same as playwright
// emulates it, which lays the page out in CSS pixels and scales that.
test("the canvas lies on whole pixels of the screen, each of its pixels a square of them, at every device scale", async () => {
  const cases = [[1, 1001, 601], [1, 1000, 600], [1.25, 1001, 601], [1.5, 1001, 601], [1.75, 1001, 601],
                 [1.25, 1440, 900], [1.75, 1500, 900], [2, 1500, 900], [3, 800, 500]];
  for (const [ratio, width, height] of cases) {
    const where = `in a window of ${width} × ${height}, ${ratio} device pixels to one`;
    const scaled = await support.launch([`--force-device-scale-factor=${ratio}`, `--window-size=${width},${height}`]);
    try {
      await expectPixelForPixel(await openLaidOut(await scaled.newContext({ viewport: null })), ratio, where);
    } finally {
      await scaled.close();
    }
  }
  for (const [ratio, width, height] of [[1.25, 1001, 601], [1.75, 1280, 720], [1.5, 1001, 601]]) {
    const { context, page } = await openSized(width, height, ratio);
    await expectPixelForPixel(page, ratio, `in ${width} × ${height} at an emulated ${ratio}`);
    await context.close();
  }
});

test("one message at a time on the bar, legible, gone after a few seconds", async () => {
  const context = await browser.newContext();
  const page = await support.open(context);
  for (let i = 0; i < 6; ++i) await page.click("#download");
  const shown = await page.evaluate((wanted) => {
    const message = document.getElementById("message");
    // The colour of the message's text and of what lies behind it.
    const rgb = (colour) => colour.match(/[\d.]+/g).map(Number);
    let behind = message;
    while (behind && rgb(getComputedStyle(behind).backgroundColor)[3] === 0) behind = behind.parentElement;
    return { times: document.body.innerText.split(wanted).length - 1, visible: !message.hidden && message.textContent === wanted,
             text: rgb(getComputedStyle(message).color), behind: rgb(getComputedStyle(behind || document.body).backgroundColor) };
  }, kNoExport);
  assert.strictEqual(shown.times, 1, "the message shows more than once");
  assert.ok(shown.visible, "the message does not show");
  // WCAG's contrast of the text against its background: 4.5 for legible text.
  const luminance = ([r, g, b]) => [r, g, b].map((c) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
  }).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const [light, dark] = [luminance(shown.text), luminance(shown.behind)].sort((a, b) => b - a);
  const contrast = (light + 0.05) / (dark + 0.05);
  assert.ok(contrast >= 4.5, `the message's contrast is ${contrast.toFixed(2)}`);
  await page.waitForFunction(() => document.getElementById("message").hidden, null, { timeout: 30000 });
  assert.ok(!(await page.evaluate(() => document.body.innerText)).includes(kNoExport), "the message stayed");
  await context.close();
});

test("the end page takes no clicks from the buttons, its own or the bar's", async () => {
  const context = await browser.newContext();
  const page = await support.open(context);
  await support.waitFor(page, "Weiter mit Tastendruck.");
  await page.keyboard.press("Space");
  await support.waitFor(page, "Ihre Spielstärke");
  // Ctrl-C at the level prompt ends the program.
  await page.keyboard.press("Control+c");
  await page.waitForFunction(() => Module.kamrel.exitCode !== null);
  assert.ok(await page.isVisible("#ended"));
  for (const name of ["#restart", "#download", "label:has(#upload)"]) {
    const hit = await page.evaluate((n) => {
      const b = document.querySelector(n).getBoundingClientRect();
      const at = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
      return at && at.closest(n) !== null;
    }, name);
    assert.ok(hit, `a click on the middle of ${name} does not reach it`);
  }
  await page.click("#download");
  await page.waitForFunction((wanted) => document.getElementById("message").textContent === wanted, kNoExport);
  await Promise.all([page.waitForEvent("load"), page.click("#restart")]);
  await page.waitForFunction(() => window.Module && Module.kamrel && Module.kamrel.firstFrameMs !== null);
  await support.waitFor(page, "Weiter mit Tastendruck.");
  await context.close();
});
