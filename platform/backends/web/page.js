// The page's half of the web backend (web_backend.cpp, web_storage.cpp):
// the browser's events queued for the program, which takes them when it
// waits or polls; the canvas; the speaker; the stored files; the options of
// the page's address. Runs before emscripten's own code (--pre-js).
Module.kamrel = (function () {
  "use strict";
  const kPageWidth = 720, kPageHeight = 400;
  // (the event kinds and modifier bits, kKeyDown and kLeftShift say, are
  // page_events.h's, which the build writes before this script)
  // What store() answers, and storedLength() for an item that is not
  // there and for one that holds a character no byte stands for
  // (web_storage.cpp).
  const kStored = 0, kStorageFull = 1, kStorageRefused = 2;
  const kNotStored = -1, kNotBytes = -2;
  const kTable = "KAMSCORE.DAT", kExport = "KAMSCORE.TXT";
  // How long a message stays on the bar.
  const kMessageMs = 6000;

  const params = new URLSearchParams(location.search);
  const options = {};
  params.forEach((value, name) => { options[name] = value; });

  const events = [];
  let wake = null;
  const held = new Set();
  // The page's own pixels (the canvas #page, 720 × 400, not shown), and
  // the canvas that shows them (#shown, the whole space above the bar, a
  // pixel of it a pixel of the screen).
  let canvas = null, context = null, image = null;
  let shown = null, screen = null;
  let ended = false;
  // The program refused to run (a recording it could not open): a new
  // start is one without the recording.
  let refused = false;
  // (backend: the web backend that runs, for the tests' look at the canvas)
  const self = {firstFrameMs: null, exitCode: null, draws: 0, waits: 0, backend: 0, ready: false};

  // ---- Waiting ----
  const channel = new MessageChannel();
  let onMessage = null;
  channel.port1.onmessage = () => { if (onMessage) onMessage(); };

  function push(event) {
    events.push(event);
    if (wake) wake();
  }

  // Something besides the browser's events has come for the program (a
  // message on a socket of the page's, page_guest.cpp): the wait under
  // way ends, and the program looks.
  self.nudges = 0;
  self.nudge = function () {
    ++self.nudges;
    if (wake) wake();
  };

  // Until `ms` have passed (never for a negative `ms`) or an event comes.
  // A timer set from a timer's callback comes 4 ms late at the least once
  // nested a few deep, so the program always goes on from a message to the
  // page itself; then a timer is late by a fraction of a millisecond. For
  // an `exact` wait (a delay the program asked for) the last millisecond
  // passes in such messages, so that the sweeps' 1 ms steps keep their
  // length; any other wait (for the next tick, a frame, a blink) ends on
  // the first whole millisecond after it, without them.
  self.wait = function (ms, exact) {
    ++self.waits;
    if (events.length) return Promise.resolve();
    return new Promise((resolve) => {
      let timer = null;
      const finish = () => {
        wake = null;
        onMessage = null;
        if (timer !== null) clearTimeout(timer);
        resolve();
      };
      wake = finish;
      if (ms < 0) return;
      // A moment already passed still lets the browser run first: a
      // program that waits again at once must not starve its sockets.
      if (ms === 0) {
        onMessage = finish;
        channel.port2.postMessage(0);
        return;
      }
      const until = performance.now() + ms;
      let fired = false;
      // (a message of an earlier wait may come too: it looks again, no more)
      const step = () => {
        if (timer !== null) clearTimeout(timer);
        timer = null;
        const left = until - performance.now();
        if (left <= 0 || (!exact && fired)) return finish();
        onMessage = step;
        if (!exact) {
          timer = setTimeout(() => {
            fired = true;
            channel.port2.postMessage(0);
          }, Math.ceil(left));
        } else if (left >= 1) {
          timer = setTimeout(() => channel.port2.postMessage(0), left);
        } else {
          channel.port2.postMessage(0);
        }
      };
      step();
    });
  };

  self.takeEvent = function (code, key, size, numbers) {
    const event = events.shift();
    if (!event) return kNoEvent;
    stringToUTF8(event.code || "", code, size);
    stringToUTF8(event.key || "", key, size);
    const values = event.numbers || [];
    for (let i = 0; i < 4; ++i) HEAP32[(numbers >> 2) + i] = values[i] || 0;
    return event.kind;
  };

  // ---- Keys ----
  // What the browser keeps for itself whatever the page does.
  function browsersOwn(e) {
    if (e.code === "F11" || e.code === "F12") return true;
    if (e.ctrlKey && !e.altKey && ["KeyW", "KeyT", "KeyN", "Tab"].includes(e.code)) return true;
    return e.metaKey;
  }

  function modifierBits(e) {
    const altGr = e.getModifierState("AltGraph");
    let bits = 0;
    if (e.shiftKey) bits |= held.has("ShiftRight") && !held.has("ShiftLeft") ? kRightShift : kLeftShift;
    if (e.ctrlKey && !altGr) bits |= kCtrl;
    if (altGr) bits |= kAltGr;
    else if (e.altKey) bits |= held.has("AltRight") && !held.has("AltLeft") ? kRightAlt : kLeftAlt;
    if (e.getModifierState("NumLock")) bits |= kNumLock;
    if (e.getModifierState("CapsLock")) bits |= kCapsLock;
    return bits;
  }

  function onKeyDown(e) {
    held.add(e.code);
    if (ended || e.isComposing || browsersOwn(e)) return;
    unlockAudio();
    e.preventDefault();
    push({kind: kKeyDown, code: e.code, key: e.key, numbers: [modifierBits(e)]});
  }

  // ---- The pointer ----
  // The page's pixel under the pointer; null outside the page.
  function pagePixel(e) {
    const ratio = window.devicePixelRatio || 1, box = shown.getBoundingClientRect();
    const x = Math.floor(((e.clientX - box.left) * ratio - placed.left) * kPageWidth / placed.width);
    const y = Math.floor(((e.clientY - box.top) * ratio - placed.top) * kPageHeight / placed.height);
    return x >= 0 && x < kPageWidth && y >= 0 && y < kPageHeight ? [x, y] : null;
  }

  function onButton(e, pressed) {
    if (ended || (e.button !== 0 && e.button !== 2)) return;
    const at = pagePixel(e);
    if (!at) return;
    if (pressed) unlockAudio();
    e.preventDefault();
    push({kind: kPointerButton, numbers: [at[0], at[1], e.button === 2 ? 1 : 0, pressed ? 1 : 0]});
  }

  // ---- The canvas ----
  // Where the page lies on #shown, in the screen's pixels.
  const placed = {left: 0, top: 0, width: kPageWidth, height: kPageHeight, zoom: 1};

  // #shown made `width` × `height` pixels of the screen, the space above
  // the bar: the page on it scaled by the largest whole number that fits,
  // centred on whole pixels (an odd one goes right and below), so that
  // each of its pixels is a square of the screen's, whatever the device's
  // scale. Where not even the page's own size fits, it is scaled down to
  // fit, smoothly: a cropped page hides the game.
  function place(width, height) {
    width = Math.max(1, width);
    height = Math.max(1, height);
    const fits = Math.min(width / kPageWidth, height / kPageHeight);
    const zoom = fits >= 1 ? Math.floor(fits) : fits;
    placed.zoom = zoom;
    placed.width = Math.max(1, Math.floor(kPageWidth * zoom));
    placed.height = Math.max(1, Math.floor(kPageHeight * zoom));
    placed.left = Math.floor((width - placed.width) / 2);
    placed.top = Math.floor((height - placed.height) / 2);
    if (shown.width !== width || shown.height !== height) {
      // (a canvas given a size is cleared, and forgets how it draws)
      shown.width = width;
      shown.height = height;
      screen.imageSmoothingEnabled = false;
    }
    screen.fillStyle = "#000";
    screen.fillRect(0, 0, width, height);
    if (zoom < 1) return showSmoothed();
    screen.drawImage(canvas, 0, 0, kPageWidth, kPageHeight, placed.left, placed.top, placed.width, placed.height);
  }

  // The page's pixels in a rectangle drawn on #shown: exactly, each a
  // square, through a canvas of the rectangle's size (drawing from a canvas
  // that changed copies all of it, and the page's is large); scaled down,
  // the whole page smoothed once the program has drawn what it draws now.
  let smoothing = false, rows = null, rowsContext = null;
  // The rectangle's one upload: into a canvas of its size, which the page's
  // canvas and the shown one copy.
  function upload(x, y, width, height) {
    if (!rows || rows.width < width || rows.height < height) {
      rows = document.createElement("canvas");
      rows.width = kPageWidth;
      rows.height = Math.max(height, rows ? rows.height : 0);
      rowsContext = rows.getContext("2d", {alpha: false});
    }
    rowsContext.putImageData(image, -x, -y, x, y, width, height);
    context.drawImage(rows, 0, 0, width, height, x, y, width, height);
  }
  function show(x, y, width, height) {
    if (placed.zoom < 1) {
      if (!smoothing) queueMicrotask(showSmoothed);
      smoothing = true;
      return;
    }
    const zoom = placed.zoom;
    screen.drawImage(rows, 0, 0, width, height, placed.left + x * zoom, placed.top + y * zoom, width * zoom,
                     height * zoom);
  }
  function showSmoothed() {
    smoothing = false;
    screen.imageSmoothingEnabled = true;
    screen.imageSmoothingQuality = "high";
    screen.drawImage(canvas, placed.left, placed.top, placed.width, placed.height);
    screen.imageSmoothingEnabled = false;
  }

  // For the tests: where the page lies in the window, in CSS pixels.
  self.pageBox = function () {
    const ratio = window.devicePixelRatio || 1, box = shown.getBoundingClientRect();
    return {left: box.left + placed.left / ratio, top: box.top + placed.top / ratio,
            width: placed.width / ratio, height: placed.height / ratio};
  };

  // The space's size in the screen's pixels: as the browser lays it out
  // (a CSS pixel times the ratio need not be whole), or, where it tells
  // something else (Chromium's emulated device scales give CSS pixels), the
  // CSS size times the ratio.
  function watchSpace() {
    const inPixels = (box, exact) => {
      const ratio = window.devicePixelRatio || 1;
      const width = Math.round(box.width * ratio), height = Math.round(box.height * ratio);
      if (exact && Math.abs(exact.inlineSize - width) <= 1 && Math.abs(exact.blockSize - height) <= 1) {
        return place(exact.inlineSize, exact.blockSize);
      }
      return place(width, height);
    };
    if (typeof ResizeObserver === "undefined") {
      const fit = () => inPixels(shown.getBoundingClientRect(), null);
      window.addEventListener("resize", fit);
      return fit();
    }
    const observer = new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1];
      inPixels(entry.contentRect, entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0]);
    });
    try {
      observer.observe(shown, {box: "device-pixel-content-box"});
    } catch (e) {
      observer.observe(shown);
    }
  }

  self.draw = function (rgba, x, y, width, height) {
    if (!image || image.data.buffer !== HEAPU8.buffer) {
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, kPageWidth * kPageHeight * 4),
                            kPageWidth, kPageHeight);
    }
    upload(x, y, width, height);
    show(x, y, width, height);
    ++self.draws;
    if (self.firstFrameMs === null) self.firstFrameMs = performance.now();
  };

  // ---- The speaker ----
  // The platform's square wave (speaker_wave.cpp, a module of its own)
  // rendered on the audio thread. A change carries its moment on the audio
  // clock, a little ahead of the thread's rendering, so that it lands on its
  // own sample and notes keep their lengths.
  const kSpeakerSource = `
    class Speaker extends AudioWorkletProcessor {
      constructor(options) {
        super();
        const module = new WebAssembly.Module(options.processorOptions.wave);
        this.wave = new WebAssembly.Instance(module).exports;
        this.wave._initialize();
        this.wave.kamrel_speaker_start(sampleRate);
        this.recording = null;
        this.port.onmessage = (e) => {
          const m = e.data;
          if (m.hz !== undefined) this.wave.kamrel_speaker_tone(m.atNs, m.hz);
          if (m.record) this.recording = [];
          if (m.take) this.take();
        };
      }
      take() {
        const blocks = this.recording || [];
        const samples = new Int16Array(blocks.reduce((n, block) => n + block.length, 0));
        let at = 0;
        for (const block of blocks) { samples.set(block, at); at += block.length; }
        this.recording = null;
        this.port.postMessage({samples, rate: sampleRate}, [samples.buffer]);
      }
      process(inputs, outputs) {
        const channels = outputs[0], out = channels[0];
        const at = this.wave.kamrel_speaker_render(out.length, currentFrame * 1e9 / sampleRate);
        if (!at) return true;  // (a block longer than the wave renders: silence)
        const samples = new Int16Array(this.wave.memory.buffer, at, out.length);
        for (let i = 0; i < out.length; ++i) out[i] = samples[i] / 32768;
        for (let c = 1; c < channels.length; ++c) channels[c].set(out);
        if (this.recording) this.recording.push(samples.slice());
        return true;
      }
    }
    registerProcessor("kamrel-speaker", Speaker);`;
  // After this much silence the two clocks are matched anew: within a tune
  // (rests of half a second at most) they stay as they were, so that its
  // notes keep their lengths and places, however late the audio woke. After
  // the longer one the audio sleeps: rendering silence costs as much as a
  // tone.
  const kSilenceToMatchMs = 1000, kSilenceToSleepMs = 2000;
  let audio = null, speaker = null, hz = 0, silentSince = -Infinity, offsetMs = 0;
  let asleep = false, sleepTimer = null;

  function unlockAudio() {
    // A page from an address of the network (a host's, for its guest) is no
    // secure context, and has no audio worklet: it plays without sound.
    if (audio || typeof AudioWorkletNode === "undefined" || !window.isSecureContext) return;
    try {
      audio = new AudioContext();
    } catch (e) {
      return;
    }
    // (a blob: address is refused to a page opened from a file)
    audio.audioWorklet.addModule("data:text/javascript;base64," + btoa(kSpeakerSource)).then(() => {
      const wave = FS.readFile("/kamrel-speaker.wasm");
      speaker = new AudioWorkletNode(audio, "kamrel-speaker", {processorOptions: {wave: wave}});
      speaker.connect(audio.destination);
      matchClocks();
      sendTone();
      if (hz === 0) sleepTimer = setTimeout(sleepAudio, kSilenceToSleepMs);
    }).catch((e) => {
      speaker = null;
      console.log("kamrel: kein Ton (" + e.message + ")");
    });
    audio.resume();
  }

  // The audio clock's milliseconds at performance.now() + offsetMs, ahead
  // by two of the thread's periods and a margin for the message.
  function matchClocks() {
    const ahead = 2 * (audio.baseLatency || 0.01) + 0.01;
    offsetMs = (audio.currentTime + ahead) * 1000 - performance.now();
  }

  function sendTone() {
    speaker.port.postMessage({hz: hz, atNs: (performance.now() + offsetMs) * 1e6});
  }

  self.tone = function (value) {
    if (value === hz) return;
    const now = performance.now();
    if (speaker && hz === 0 && now - silentSince >= kSilenceToMatchMs) {
      if (asleep) {
        asleep = false;
        audio.resume();
      }
      matchClocks();
    }
    if (sleepTimer !== null) clearTimeout(sleepTimer);
    sleepTimer = null;
    if (value === 0) {
      silentSince = now;
      if (speaker) sleepTimer = setTimeout(sleepAudio, kSilenceToSleepMs);
    }
    hz = value;
    if (speaker) sendTone();
  };
  function sleepAudio() {
    sleepTimer = null;
    asleep = true;
    audio.suspend();
  }
  self.audible = function () { return speaker !== null && (asleep || audio.state === "running"); };
  // For the tests: whether the audio sleeps; what the speaker plays from
  // now on, and then all of it.
  self.audioAsleep = function () { return asleep; };
  self.recordAudio = function () { speaker.port.postMessage({record: true}); };
  self.takeAudio = function () {
    return new Promise((resolve) => {
      speaker.port.onmessage = (e) => resolve(e.data);
      speaker.port.postMessage({take: true});
    });
  };

  // For the tests: the page painted last, as text and as the bytes of
  // kamrel_painted_page (web_backend.cpp).
  self.paintedText = function () {
    if (ended) return self.finalText;
    return self.backend ? UTF8ToString(Module._kamrel_painted_text(self.backend)) : "";
  };
  self.paintedPage = function () {
    if (ended) return self.finalPage;
    if (!self.backend) return null;
    const at = Module._kamrel_painted_page(self.backend);
    return at ? Array.from(HEAPU8.subarray(at, at + 80 * 25 * 2 + 10)) : null;
  };

  // ---- The stored files ----
  // An item holds a file's bytes as the characters 0 to 255.
  const holdsBytes = (text) => !/[^\u0000-\u00FF]/.test(text);
  const bytesOf = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

  self.store = function (name, bytes) {
    try {
      // What holds no bytes is no file the program could have read: it stays.
      const old = localStorage.getItem(name);
      if (old !== null && !holdsBytes(old)) return kStorageRefused;
      let text = "";
      for (let i = 0; i < bytes.length; i += 4096) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 4096));
      }
      localStorage.setItem(name, text);
      return kStored;
    } catch (e) {
      return e && e.name === "QuotaExceededError" ? kStorageFull : kStorageRefused;
    }
  };
  function stored(name) {
    try {
      return localStorage.getItem(name);
    } catch (e) {
      return null;
    }
  }
  self.storedLength = function (name) {
    const text = stored(name);
    if (text === null) return kNotStored;
    return holdsBytes(text) ? text.length : kNotBytes;
  };
  self.storedBytes = function (name, heap, out) {
    const text = stored(name) || "";
    for (let i = 0; i < text.length; ++i) heap[out + i] = text.charCodeAt(i);
  };
  // The lock of the saves of every tab of the page: 1 once taken, 0 while
  // another tab holds it.
  let releaseLock = null;
  self.lock = function () {
    if (!navigator.locks) return Promise.resolve(1);
    return new Promise((answer) => {
      navigator.locks.request("KAMSCORE", {ifAvailable: true}, (lock) => {
        if (!lock) return answer(0);
        return new Promise((release) => {
          releaseLock = release;
          answer(1);
        });
      });
    });
  };
  self.unlock = function () {
    if (releaseLock) releaseLock();
    releaseLock = null;
  };

  // ---- The address ----
  self.option = function (name, value, size) {
    if (!(name in options)) return -1;
    stringToUTF8(options[name], value, size);
    return lengthBytesUTF8(options[name]);
  };

  // ---- The end ----
  self.ended = function (code) {
    // The backend goes once the program has ended: what it painted last stays.
    self.finalText = self.paintedText();
    self.finalPage = self.paintedPage();
    ended = true;
    self.exitCode = code;
    hideMessage();
    showWhy();
    document.getElementById("ended").hidden = false;
  };
  self.refused = function (code) {
    refused = true;
    self.ended(code);
  };

  // ---- Messages ----
  // One at a time on the bar, for a few seconds.
  let messageTimer = null;
  function say(text) {
    console.log(text);
    const line = document.getElementById("message");
    if (!line) return;
    line.textContent = text;
    line.title = text;
    line.hidden = false;
    clearTimeout(messageTimer);
    messageTimer = setTimeout(hideMessage, kMessageMs);
  }
  function hideMessage() {
    clearTimeout(messageTimer);
    messageTimer = null;
    const line = document.getElementById("message");
    if (!line) return;
    line.hidden = true;
    line.textContent = line.title = "";
  }

  // What the program says on its output: on the bar while it runs, and on
  // the end page, which says why it ended.
  const programSaid = [];
  function showWhy() {
    const why = document.getElementById("why");
    if (why) why.textContent = programSaid.join("\n");
  }
  function tell(text) {
    programSaid.push(text);
    if (!ended) return say(text);
    console.log(text);
    showWhy();
  }
  Module.print = tell;
  Module.printErr = tell;

  // A message for the page that comes after a reload.
  const kNextMessage = "kamrel-message";
  function sayAfterReload(text) {
    try {
      sessionStorage.setItem(kNextMessage, text);
    } catch (e) {
      // (said now instead, for as long as the page stays)
      say(text);
    }
  }
  function sayWhatWasLeft() {
    try {
      const text = sessionStorage.getItem(kNextMessage);
      sessionStorage.removeItem(kNextMessage);
      if (text !== null) say(text);
    } catch (e) {
      // (nothing can have been left)
    }
  }

  // ---- Loading a table ----
  // The program's merge of a loaded table into the stored one (main.cpp):
  // the whole table it makes, and how many loaded entries it added.
  function mergeTable(storedTable, loaded) {
    const kept = storedTable || new Uint8Array(0), tableBytes = Module._kamrel_table_bytes();
    const at = Module._malloc(kept.length + loaded.length + tableBytes);
    try {
      HEAPU8.set(kept, at);
      HEAPU8.set(loaded, at + kept.length);
      const out = at + kept.length + loaded.length;
      const taken = Module._kamrel_merge_table(at, storedTable ? kept.length : -1, at + kept.length,
                                               loaded.length, out);
      return {taken, bytes: HEAPU8.slice(out, out + tableBytes)};
    } finally {
      Module._free(at);
    }
  }

  // Runs `work` holding the lock of the saves of every tab, once it is free.
  function withSaveLock(work) {
    if (!navigator.locks) return Promise.resolve().then(work);
    return navigator.locks.request("KAMSCORE", () => work());
  }

  // The entries of a loaded KAMSCORE.DAT go into the stored table as a
  // second player's save goes into the file, and the page starts again
  // with it. The stored table is never lost: nothing is stored when
  // nothing was added, nor over a table the program cannot read.
  function loadTable(file) {
    if (!self.ready) return say("Das Programm wird noch geladen.");
    // (a table is no longer: the rest would be left unread)
    file.slice(0, Module._kamrel_table_bytes()).arrayBuffer().then((buffer) => withSaveLock(() => {
      const text = stored(kTable);
      if (text !== null && !holdsBytes(text)) {
        return say("Die gespeicherte KAMSCORE.DAT ist unlesbar und bleibt, wie sie ist.");
      }
      const merged = mergeTable(text === null ? null : bytesOf(text), new Uint8Array(buffer));
      if (merged.taken === 0) return say("KAMSCORE.DAT geladen: kein neuer Eintrag.");
      if (self.store(kTable, merged.bytes) !== kStored) return say("KAMSCORE.DAT ließ sich nicht speichern.");
      sayAfterReload("KAMSCORE.DAT geladen: " + merged.taken +
                     (merged.taken === 1 ? " neuer Eintrag." : " neue Einträge."));
      // The program reads it as it reads its file at start.
      location.reload();
    })).catch((e) => say("KAMSCORE.DAT ließ sich nicht lesen (" + e.message + ")."));
  }

  function downloadExport() {
    const text = stored(kExport);
    if (text === null) return say("Noch ist keine KAMSCORE.TXT gespeichert.");
    if (!holdsBytes(text)) return say("Die gespeicherte KAMSCORE.TXT ist unlesbar.");
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytesOf(text)], {type: "application/octet-stream"}));
    link.download = kExport;
    link.click();
  }

  function restart() {
    if (!refused) return location.reload();
    // (the rest of the address as it was: "?mono" stays "?mono")
    const rest = location.search.slice(1).split("&").filter((part) => part && part.split("=")[0] !== "replay");
    location.href = location.pathname + (rest.length ? "?" + rest.join("&") : "");
  }

  function startPage() {
    canvas = document.getElementById("page");
    context = canvas.getContext("2d", {alpha: false});
    shown = document.getElementById("shown");
    screen = shown.getContext("2d", {alpha: false});
    screen.imageSmoothingEnabled = false;
    watchSpace();
    sayWhatWasLeft();
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("keyup", (e) => held.delete(e.code));
    window.addEventListener("blur", () => held.clear());
    shown.addEventListener("mousedown", (e) => onButton(e, true));
    shown.addEventListener("mouseup", (e) => onButton(e, false));
    shown.addEventListener("contextmenu", (e) => e.preventDefault());
    shown.addEventListener("mousemove", (e) => {
      const at = ended ? null : pagePixel(e);
      if (at) push({kind: kPointerMove, numbers: at});
    });
    document.addEventListener("visibilitychange", () => push({kind: document.hidden ? kHidden : kShown}));
    window.addEventListener("pagehide", () => { if (!ended) push({kind: kLeaving}); });
    document.getElementById("restart").addEventListener("click", restart);
    // (a button keeps no focus: the game's keys are not the button's)
    document.getElementById("download").addEventListener("click", (e) => {
      e.currentTarget.blur();
      downloadExport();
    });
    document.getElementById("upload").addEventListener("change", (e) => {
      const file = e.target.files[0];
      e.target.value = "";
      if (file) loadTable(file);
    });
  }

  // The program's module, packed into the page gzipped, in base64
  // (page_packer.cpp): the browser decodes it, unpacks it and compiles it
  // as it comes.
  Module.instantiateWasm = function (imports, received) {
    const packed = "data:application/gzip;base64," + document.getElementById("module").textContent.trim();
    fetch(packed)
      .then((answer) => WebAssembly.instantiateStreaming(
        new Response(answer.body.pipeThrough(new DecompressionStream("gzip")),
                     {headers: {"Content-Type": "application/wasm"}}), imports))
      .then((result) => received(result.instance, result.module))
      .catch((e) => tell("kamrel: das Programm ist nicht zu laden (" + e.message + ")"));
    return {};
  };

  Module.onRuntimeInitialized = () => { self.ready = true; };
  Module.preRun = Module.preRun || [];
  Module.preRun.push(() => {
    startPage();
    if (!options.replay) return;
    addRunDependency("replay");
    fetch(options.replay).then((answer) => {
      if (!answer.ok) throw new Error(answer.status + " " + answer.statusText);
      return answer.arrayBuffer();
    }).then((buffer) => {
      FS.writeFile("/kamrel-replay", new Uint8Array(buffer));
      options.replayFile = "/kamrel-replay";
    }).catch((e) => {
      // The program says so, and ends.
      options.replayFailure = e.message;
    }).finally(() => removeRunDependency("replay"));
  });
  return self;
})();
