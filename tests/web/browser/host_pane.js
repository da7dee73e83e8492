// The host of a game on two machines, the real program in a terminal of
// its own (tmux, as the tests in a terminal have it): started in a
// directory, read back, keys sent, ended.
"use strict";
const assert = require("node:assert");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

let panes = 0;

class HostPane {
  // `args`: the program's options after --host PORT.
  constructor(port, args = "") {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), "kamrel-host-"));
    this.socket = `kamrel-guest-test-${process.pid}-${panes++}`;
    this.port = port;
    const command = `cd ${this.dir} && TERM=xterm-256color ${process.env.KAMREL_GAME} ` +
                    `--host ${port} ${args} 2>err; echo $? > code; sleep 120`;
    this.tmux("start-server", ";", "set", "-g", "remain-on-exit", "on", ";",
              "new-session", "-d", "-s", "k", "-x", "80", "-y", "25", command);
  }
  tmux(...args) {
    return execFileSync("tmux", ["-L", this.socket, "-f", "/dev/null", ...args],
                        { encoding: "utf8", env: { ...process.env, TERM: process.env.TERM || "xterm-256color" } });
  }
  capture() { return this.tmux("capture-pane", "-p", "-N", "-t", "k"); }
  keys(...keys) { this.tmux("send-keys", "-t", "k", ...keys); }
  literal(text) { this.tmux("send-keys", "-t", "k", "-l", text); }
  // The program's process.
  pid() { return Number(execFileSync("pgrep", ["-P", this.tmux("display-message", "-p", "-t", "k", "#{pane_pid}").trim()], { encoding: "utf8" }).trim()); }
  async waitFor(wanted, timeout = 20000) {
    const until = Date.now() + timeout;
    for (;;) {
      const shown = this.capture();
      if (shown.includes(wanted)) return shown;
      if (Date.now() > until) assert.fail(`the host never showed "${wanted}":\n${shown}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  // Past the title to the box at the door: the code it shows.
  async atTheDoor() {
    await this.waitFor("Weiter mit Tastendruck");
    this.keys("Enter");
    const shown = await this.waitFor("und gibt diesen Code ein:");
    return { code: shown.match(/\d{3} \d{3} \d{3} \d{3} \d{3}/)[0], shown };
  }
  file(name) {
    try { return fs.readFileSync(path.join(this.dir, name)); } catch (e) { return null; }
  }
  ended() { const code = this.file("code"); return code !== null && code.length > 0; }
  close() {
    let program = null;
    try { program = this.pid(); } catch (e) { /* ended already */ }
    try { this.tmux("kill-server"); } catch (e) { /* gone already */ }
    // The program may still be leaving, its last files being written.
    for (const until = Date.now() + 10000; program !== null && Date.now() < until;) {
      try { process.kill(program, 0); } catch (e) { break; }
      execFileSync("sleep", ["0.05"]);
    }
    fs.rmSync(this.dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

// A page and a host's screen as the same lines: the cells' text, without
// the blanks at their ends, nor the empty rows above and below (the page's
// text leaves them out).
function lines(text) {
  return text.split("\n").slice(0, 25).map((line) => line.replace(/\s+$/, "")).join("\n")
    .replace(/^\n+/, "").replace(/\n+$/, "");
}

module.exports = { HostPane, lines };
