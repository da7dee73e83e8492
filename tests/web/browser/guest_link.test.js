// The page's end of the WebSocket in a real Chromium: a probe page, served
// by the host's own page door (guest_probe_host), meets it as the guest
// will, with a wrong code and then the right one, takes the welcome and the
// host's recording, and trades messages with it over the sealed link.
"use strict";
const assert = require("node:assert");
const { spawn } = require("node:child_process");
const net = require("node:net");
const readline = require("node:readline");
const { test } = require("node:test");
const support = require("./page_support.js");

const kHost = process.env.KAMREL_GUEST_PROBE_HOST;
const kProbe = process.env.KAMREL_GUEST_PROBE;

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

test("the page meets its host over a WebSocket and plays over the sealed link",
     { skip: !kHost && "no page door in this build (ENet or libsodium missing)" }, async () => {
  const port = await freePort();
  const host = spawn(kHost, [kProbe, String(port)], { stdio: ["ignore", "pipe", "inherit"] });
  const said = [];
  const code = new Promise((resolve) => {
    readline.createInterface({ input: host.stdout }).on("line", (line) => {
      said.push(line);
      if (line.startsWith("code ")) resolve(line.slice(5));
    });
  });
  const ended = new Promise((resolve) => host.on("exit", (status) => resolve(status)));
  const browser = await support.launch();
  try {
    const page = await browser.newPage();
    page.on("pageerror", (e) => console.log("page error:", e.message));
    await page.goto(`http://127.0.0.1:${port}/?code=${await code}`);
    await page.waitForFunction(() => window.probeResult !== undefined, null, { timeout: 60000 });
    assert.strictEqual(await page.evaluate(() => window.probeResult),
                       "ok falscher Code; noch 4 Versuche; recording 3000 at 4242; leave at 777");
    assert.strictEqual(await ended, 0);
    assert.match(said.join("\n"), /^host: ready, 3 inputs, delay \d+ ms$/m);
  } finally {
    await browser.close();
    host.kill();
  }
});
