// The page's half of the web backend (web_backend.cpp, web_storage.cpp):
// the browser's events queued for the program, which takes them when it
// waits or polls; the canvas; the speaker; the stored files; the options of
// the page's address. Runs before emscripten's own code (--pre-js).
Module.kamrel = (function () {
  "use strict";
  const kPageWidth = 720, kPageHeight = 400;
  // The event kinds and modifier bits of web_backend.cpp.
  const kKeyDown = 1, kPointerMove = 2, kPointerButton = 3, kHidden = 4, kShown = 5, kLeaving = 6;
  const kLeftShift = 1, kRightShift = 2, kCtrl = 4, kLeftAlt = 8, kRightAlt = 16, kAltGr = 32,
        kNumLock = 64, kCapsLock = 128;
  const kStored = 0, kStorageFull = 1, kStorageRefused = 2;

  const params = new URLSearchParams(location.search);
  const options = {};
  params.forEach((value, name) => { options[name] = value; });

  const events = [];
  let wake = null;
  const held = new Set();
  let canvas = null, context = null, image = null;
  let ended = false;
  // (backend: the web backend that runs, for the tests' look at the canvas)
  const self = {firstFrameMs: null, exitCode: null, draws: 0, waits: 0, backend: 0};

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
  // page itself; then a timer is late by a fraction of a millisecond. The
  // last millisecond passes in such messages, so that the sweeps' 1 ms
  // steps keep their length.
  self.wait = function (ms) {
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
      const until = performance.now() + ms;
      // (a message of an earlier wait may come too: it looks again, no more)
      const step = () => {
        if (timer !== null) clearTimeout(timer);
        timer = null;
        const left = until - performance.now();
        if (left <= 0) return finish();
        onMessage = step;
        if (left >= 1) {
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
    if (!event) return 0;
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
  function pagePixel(e) {
    const box = canvas.getBoundingClientRect();
    return [Math.floor((e.clientX - box.left) * kPageWidth / box.width),
            Math.floor((e.clientY - box.top) * kPageHeight / box.height)];
  }

  function onButton(e, pressed) {
    if (ended || (e.button !== 0 && e.button !== 2)) return;
    if (pressed) unlockAudio();
    e.preventDefault();
    const at = pagePixel(e);
    push({kind: kPointerButton, numbers: [at[0], at[1], e.button === 2 ? 1 : 0, pressed ? 1 : 0]});
  }

  // ---- The canvas ----
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const zoom = Math.max(1, Math.floor(Math.min(innerWidth * ratio / kPageWidth,
                                                 innerHeight * ratio / kPageHeight)));
    canvas.style.width = kPageWidth * zoom / ratio + "px";
    canvas.style.height = kPageHeight * zoom / ratio + "px";
  }

  self.draw = function (rgba, x, y, width, height) {
    if (!image || image.data.buffer !== HEAPU8.buffer) {
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, kPageWidth * kPageHeight * 4),
                            kPageWidth, kPageHeight);
    }
    context.putImageData(image, 0, 0, x, y, width, height);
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
    if (audio || typeof AudioWorkletNode === "undefined") return;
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
  self.store = function (name, bytes) {
    try {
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
    return text === null ? -1 : text.length;
  };
  self.storedBytes = function (name, heap, out) {
    const text = stored(name) || "";
    for (let i = 0; i < text.length; ++i) heap[out + i] = text.charCodeAt(i) & 0xFF;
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
  // `why`, where not empty, says why the program could not run.
  self.ended = function (code, why) {
    // The backend goes once the program has ended: what it painted last stays.
    self.finalText = self.paintedText();
    self.finalPage = self.paintedPage();
    ended = true;
    self.exitCode = code;
    if (why) document.getElementById("why").textContent = why;
    document.getElementById("ended").hidden = false;
  };

  function say(text) {
    const line = document.getElementById("messages");
    if (line) line.textContent += text + "\n";
    console.log(text);
  }
  Module.print = say;
  Module.printErr = say;

  function startPage() {
    canvas = document.getElementById("page");
    context = canvas.getContext("2d", {alpha: false});
    fit();
    window.addEventListener("resize", fit);
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("keyup", (e) => held.delete(e.code));
    window.addEventListener("blur", () => held.clear());
    canvas.addEventListener("mousedown", (e) => onButton(e, true));
    canvas.addEventListener("mouseup", (e) => onButton(e, false));
    canvas.addEventListener("contextmenu", (e) => e.preventDefault());
    canvas.addEventListener("mousemove", (e) => {
      if (!ended) push({kind: kPointerMove, numbers: pagePixel(e)});
    });
    document.addEventListener("visibilitychange", () => push({kind: document.hidden ? kHidden : kShown}));
    window.addEventListener("pagehide", () => { if (!ended) push({kind: kLeaving}); });
    document.getElementById("restart").addEventListener("click", () => location.reload());
    document.getElementById("download").addEventListener("click", () => {
      const text = stored("KAMSCORE.TXT");
      if (text === null) return say("Noch ist keine KAMSCORE.TXT gespeichert.");
      const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0));
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob([bytes], {type: "application/octet-stream"}));
      link.download = "KAMSCORE.TXT";
      link.click();
    });
    document.getElementById("upload").addEventListener("change", (e) => {
      const file = e.target.files[0];
      if (!file) return;
      file.arrayBuffer().then((buffer) => {
        if (self.store("KAMSCORE.DAT", new Uint8Array(buffer)) !== kStored) {
          return say("KAMSCORE.DAT ließ sich nicht speichern.");
        }
        // The program reads it as it reads its file at start.
        location.reload();
      });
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
      .catch((e) => say("kamrel: das Programm ist nicht zu laden (" + e.message + ")"));
    return {};
  };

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
      say("kamrel: die Aufzeichnung " + options.replay + " ist nicht zu laden (" + e.message + ")");
    }).finally(() => removeRunDependency("replay"));
  });
  return self;
})();
