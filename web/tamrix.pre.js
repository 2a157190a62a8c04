// The page's half of the web host (platform/host_web.cpp) and of the audio
// library (platform/player_web.cpp): the canvas, keys, clock, messages, the
// module player, and the data files put into the program's working folder
// before it starts. Runs inside the module, ahead of the compiled program.
//
// Query parameters:
//   data=URL       the folder (on this site) holding tamrix.dat or the loose
//                  files, and trainer.mod; default: beside the page
//   depth=N        the desktop depth the program sees: 15, 16, 24 or 32;
//                  any other value is refused and the show does not start
//   options=TEXT   the program's own command line, as on the desktop
//                  (e.g. ?options=--auto+20+--page+2)
//   clock=virtual  for tests: the clock stands still until window.tamrix.step
//                  moves it, and the program waits for that after each frame
//   start=TIME     with clock=virtual: the wall time at the start, local,
//                  as 2026-12-13T20:59:30 (default: the page's start)
"use strict";

var TamrixPage = (function () {
  const params = new URLSearchParams(location.search);
  const virtual = params.get("clock") === "virtual";
  // A bad value is refused as the desktop refuses a bad option: one line
  // and status 2, and the show does not start.
  const depthText = params.has("depth") ? params.get("depth") : "32";
  const depthAsked = /^(15|16|24|32)$/.test(depthText) ? parseInt(depthText, 10) : 0;
  const refusal = depthAsked
    ? ""
    : `?depth=${depthText}: DEPTH must be 15, 16, 24 or 32 (the desktop depth the program sees)`;
  const canvas = document.getElementById("screen");
  const statusLine = document.getElementById("status");
  const messageBox = document.getElementById("message");
  const context2d = canvas ? canvas.getContext("2d") : null;
  // The next frame is put whole: the canvas lost what it showed (a new size,
  // or the browser dropped its backing store and gave a fresh one).
  let wholeCanvas = true;
  if (canvas) canvas.addEventListener("contextrestored", () => (wholeCanvas = true));

  // The names the program reads, in the order it looks for them.
  const dataFiles = ["tamrix.dat", "tamrix.txt", "c64font.bmp", "logo.bmp", "trainer.mod"];
  const missing = [];

  const events = [];
  let swallowKeyUp = "";
  let virtualNow = 1000; // as tamrix-record starts its clock
  const wallStart = (() => {
    const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?$/.exec(params.get("start") || "");
    if (!m) return Date.now();
    return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] || 0));
  })();
  let lastTurn = performance.now();
  let gate = null; // resolves the program's wait after a frame (virtual clock)
  let credit = 0; // clock steps given before the program waited for them
  const presentWaiters = [];
  let firstFrameWaiters = [];
  let resumedAt = performance.now();

  // What tests and the benchmark read (window.tamrix).
  const stats = {
    frames: 0,
    wasmMs: 0, // time in the program from its turn's end to each frame's drawing, summed
    firstFrameMs: -1, // page time of the first presented frame
    fullscreenRequests: 0,
    state: "loading", // loading, running, ended, failed
    exitStatus: null,
    messages: [],
    // The polls of the followed file: new versions, 304s, not found, failed.
    polls: { changed: 0, notModified: 0, gone: 0, failed: 0 },
  };

  function setStatus(text) {
    if (statusLine) statusLine.textContent = text;
  }

  function showMessage(title, text, offerRestart) {
    if (!messageBox) return;
    messageBox.hidden = false;
    messageBox.textContent = "";
    const h = document.createElement("strong");
    h.textContent = title;
    messageBox.appendChild(h);
    if (text) {
      const p = document.createElement("p");
      p.textContent = text;
      messageBox.appendChild(p);
    }
    if (offerRestart) {
      const b = document.createElement("button");
      b.id = "again";
      b.textContent = "Start again";
      b.addEventListener("click", () => location.reload());
      messageBox.appendChild(b);
      b.focus();
    }
  }

  // Whole-step scaling only, so the program's pixels stay sharp.
  function fitCanvas() {
    if (!canvas) return;
    const full = document.fullscreenElement;
    const w = full ? full.clientWidth : window.innerWidth;
    const h = full ? full.clientHeight : window.innerHeight - 40;
    const step = Math.max(1, Math.floor(Math.min(w / canvas.width, h / canvas.height)));
    canvas.style.width = canvas.width * step + "px";
    canvas.style.height = canvas.height * step + "px";
  }
  window.addEventListener("resize", fitCanvas);
  document.addEventListener("fullscreenchange", fitCanvas);

  function requestFullScreen() {
    stats.fullscreenRequests++;
    const target = document.getElementById("stage") || canvas;
    if (target && target.requestFullscreen && !document.fullscreenElement) {
      // Refused without a user's gesture; the show goes on in the page.
      target.requestFullscreen().catch(() => {});
    }
  }

  // The platform's virtual-key codes for the page's keys.
  const namedKeys = {
    Escape: 0x1b, ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28,
    Enter: 0x0d, NumpadEnter: 0x0d, Space: 0x20, Backspace: 0x08, Tab: 0x09,
    ShiftLeft: 0x10, ShiftRight: 0x10, ControlLeft: 0x11, ControlRight: 0x11,
    AltLeft: 0x12, AltRight: 0x12, Pause: 0x13, PageUp: 0x21, PageDown: 0x22,
    End: 0x23, Home: 0x24, Insert: 0x2d, Delete: 0x2e,
  };
  function virtualKey(code) {
    if (code in namedKeys) return namedKeys[code];
    let m = /^Key([A-Z])$/.exec(code);
    if (m) return m[1].charCodeAt(0);
    m = /^Digit([0-9])$/.exec(code);
    if (m) return m[1].charCodeAt(0);
    m = /^F([1-9]|1[0-2])$/.exec(code);
    if (m) return 0x70 + parseInt(m[1], 10) - 1;
    return 0;
  }

  // HostEvent fields: kind, key, repeat, alt, x, y, buttons, pressed, value.
  const KEYDOWN = 1, KEYUP = 2, MOUSE = 3, FOCUS = 5;
  function push(kind, fields) {
    if (stats.state !== "running") return;
    const e = [kind, 0, 0, 0, 0, 0, 0, 0, 0];
    for (const k in fields) e[k] = fields[k];
    events.push(e);
  }

  function onKey(ev, down) {
    audio.gesture();
    if (stats.state !== "running") return;
    const code = ev.code || ev.key;
    // The full-screen switch belongs to the page; the program never sees it.
    if (down && (code === "F11" || ((code === "Enter" || code === "NumpadEnter") && ev.altKey))) {
      if (!ev.repeat) requestFullScreen();
      swallowKeyUp = code;
      ev.preventDefault();
      return;
    }
    if (!down && swallowKeyUp === code) {
      swallowKeyUp = "";
      ev.preventDefault();
      return;
    }
    const vk = virtualKey(code);
    if (!vk) return;
    // Browser shortcuts (Ctrl+R, Ctrl+W) stay the browser's.
    if (!ev.ctrlKey && !ev.metaKey) ev.preventDefault();
    push(down ? KEYDOWN : KEYUP, { 1: vk, 2: down && ev.repeat ? 1 : 0, 3: ev.altKey ? 1 : 0 });
  }
  window.addEventListener("keydown", (ev) => onKey(ev, true));
  window.addEventListener("keyup", (ev) => onKey(ev, false));
  window.addEventListener("focus", () => push(FOCUS, { 8: 1 }));
  window.addEventListener("blur", () => push(FOCUS, { 8: 0 }));
  window.addEventListener("pointerdown", () => audio.gesture());

  function mouse(ev, pressed) {
    const r = canvas.getBoundingClientRect();
    if (!r.width || !r.height) return;
    const x = Math.floor(((ev.clientX - r.left) * canvas.width) / r.width);
    const y = Math.floor(((ev.clientY - r.top) * canvas.height) / r.height);
    const buttons = pressed === 1 || (pressed === 0 && ev.buttons & 1) ? 1 : 0;
    push(MOUSE, { 4: x, 5: y, 6: buttons, 7: pressed });
  }
  if (canvas) {
    canvas.addEventListener("mousemove", (ev) => mouse(ev, 0));
    canvas.addEventListener("mousedown", (ev) => ev.button === 0 && mouse(ev, 1));
    canvas.addEventListener("mouseup", (ev) => ev.button === 0 && mouse(ev, -1));
  }

  function nextFrame() {
    return new Promise((resolve) => requestAnimationFrame(() => resolve()));
  }

  // --- the module player ------------------------------------------------------
  const audio = {
    Player: null,
    ctx: null,
    out: null,
    analyser: null,
    modules: new Map(),
    nextId: 1,

    async loadPlayer() {
      try {
        const m = await import(new URL("chiptune3.js", document.baseURI).href);
        audio.Player = m.ChiptuneJsPlayer;
      } catch (e) {
        console.warn("tamrix: no music player: " + e);
      }
    },

    open(frequency) {
      if (!audio.Player || typeof AudioContext === "undefined" || typeof AudioWorkletNode === "undefined") return 0;
      try {
        audio.ctx = new AudioContext({ sampleRate: frequency });
      } catch (e) {
        try {
          audio.ctx = new AudioContext();
        } catch (e2) {
          console.warn("tamrix: no audio: " + e2);
          audio.ctx = null;
          return 0;
        }
      }
      if (!audio.ctx.audioWorklet) {
        audio.ctx.close();
        audio.ctx = null;
        return 0;
      }
      audio.out = audio.ctx.createGain();
      audio.analyser = audio.ctx.createAnalyser();
      audio.analyser.fftSize = 2048;
      audio.out.connect(audio.analyser);
      audio.analyser.connect(audio.ctx.destination);
      audio.ctx.onstatechange = audio.hint;
      return 1;
    },

    // A player of its own on an offline context (which needs no user
    // gesture), that only reads modules, so that a load can refuse bytes
    // that are none at once, as on the desktop. Started by the first bytes
    // that need it (see check).
    checker: null, // resolves to that player
    checkerStarted: false,
    checking: null, // resolves the check under way with 1 (a module) or 0
    checks: Promise.resolve(),

    // The marks of the common module formats: MOD (at 1080; M.K., FLT4,
    // 6CHN, 12CH and the like), XM, S3M, IT and MPTM, MED.
    marked(bytes) {
      const text = (at, n) => String.fromCharCode(...bytes.subarray(at, at + n));
      const mod = text(1080, 4);
      return (
        /^(M\.K\.|M!K!|M&K!|FLT[48]|[1-9]CHN|[1-9][0-9]CH|CD81|OKTA|OCTA)$/.test(mod) ||
        text(0, 17) === "Extended Module: " ||
        text(44, 4) === "SCRM" ||
        text(0, 4) === "IMPM" ||
        /^MMD[0-3]$/.test(text(0, 4))
      );
    },

    startChecker() {
      if (!audio.Player || typeof OfflineAudioContext === "undefined") return;
      try {
        const player = new audio.Player({ context: new OfflineAudioContext(2, 128, 44100), repeatCount: 0 });
        player.onMetadata(() => {
          player.stop();
          if (audio.checking) audio.checking(1);
        });
        // "ptr": libopenmpt made no module of the bytes. Others come with
        // bytes it did read, and their metadata follows.
        player.onError((e) => e.type === "ptr" && audio.checking && audio.checking(0));
        audio.checker = new Promise((resolve) => player.onInitialized(() => resolve(player)));
      } catch (e) {
        console.warn("tamrix: modules cannot be checked before they play: " + e);
      }
    },

    // 1: the bytes are a module the player reads; 0: they are not; -1: no
    // answer within a second (no checker, or its worklet is that late to
    // start): the load takes the bytes as they are. Bytes with a module
    // format's mark pass at once, so that the usual start does not wait for
    // the player's worklet to compile; what the player then cannot read is
    // found when it plays. A checker that missed the second is not asked
    // again, so that its late answer cannot pass for the next one.
    check(bytes) {
      if (audio.marked(bytes)) return Promise.resolve(1);
      if (!audio.checkerStarted) {
        audio.checkerStarted = true;
        audio.startChecker();
      }
      if (!audio.checker) return Promise.resolve(-1);
      const verdict = audio.checks.then(() => {
        const checker = audio.checker;
        if (!checker) return -1;
        const answer = new Promise((resolve) => {
          audio.checking = resolve;
          checker.then((player) => player.play(bytes.buffer));
        });
        const late = new Promise((resolve) => setTimeout(() => resolve(-1), 1000));
        return Promise.race([answer, late]).then((v) => {
          audio.checking = null;
          if (v < 0) audio.checker = null;
          return v;
        });
      });
      audio.checks = verdict;
      return verdict;
    },

    load(bytes, loop) {
      const id = audio.nextId++;
      audio.modules.set(id, { bytes: bytes.buffer, loop: !!loop, player: null, ready: null });
      return id;
    },

    play(id) {
      const m = audio.modules.get(id);
      if (!m || !audio.ctx) return 0;
      if (m.player) {
        m.player.unpause();
        return 1;
      }
      let player;
      try {
        player = new audio.Player({ context: audio.ctx, repeatCount: m.loop ? -1 : 0 });
      } catch (e) {
        console.warn("tamrix: the music player did not start: " + e);
        return 0;
      }
      m.player = player;
      player.gain.connect(audio.out);
      // The worklet is ready only later; the module goes over once it is,
      // unless the music was stopped meanwhile.
      m.ready = new Promise((resolve) =>
        player.onInitialized(() => {
          if (audio.modules.get(id) === m) player.play(m.bytes.slice(0));
          resolve();
        })
      );
      player.onError((e) => console.warn("tamrix: the music player could not play the module (" + e.type + ")"));
      audio.hint();
      return 1;
    },

    paused: false, // the program paused the output (BASS_Pause)

    start() {
      audio.paused = false;
      if (audio.ctx && audio.ctx.state === "suspended") audio.ctx.resume().catch(() => {});
      audio.hint();
    },

    pause() {
      audio.paused = true;
      if (audio.ctx) audio.ctx.suspend().catch(() => {});
      audio.hint();
    },

    close() {
      const loading = [];
      for (const m of audio.modules.values()) {
        if (m.player) {
          m.player.stop();
          m.player.gain.disconnect();
          loading.push(m.ready);
        }
      }
      audio.modules.clear();
      // A context closed while a player still loads its worklet makes that
      // load fail loudly: let it finish (or give up on it) first.
      const ctx = audio.ctx;
      if (ctx) {
        const patience = new Promise((resolve) => setTimeout(resolve, 5000));
        Promise.race([Promise.all(loading), patience]).then(() => ctx.close().catch(() => {}));
      }
      audio.ctx = audio.out = audio.analyser = null;
      audio.paused = false;
      audio.hint();
    },

    // Browsers start sound after a key or click only.
    gesture() {
      if (!audio.paused && audio.ctx && audio.ctx.state === "suspended") audio.ctx.resume().catch(() => {});
    },

    hint() {
      const waiting = audio.ctx && audio.ctx.state === "suspended" && !audio.paused && audio.modules.size > 0;
      setStatus(waiting ? "click or press a key for music" : "");
    },

    // The loudest sample now leaving the player, 0..1 (tests).
    level() {
      if (!audio.analyser) return 0;
      const a = new Float32Array(audio.analyser.fftSize);
      audio.analyser.getFloatTimeDomainData(a);
      let peak = 0;
      for (const v of a) peak = Math.max(peak, Math.abs(v));
      return peak;
    },
  };

  // --- data -------------------------------------------------------------------
  function dataFolder() {
    const asked = params.get("data");
    const url = new URL(asked ? asked.replace(/\/?$/, "/") : "./", location.href);
    if (url.origin !== location.origin) throw new Error("?data must name a folder of this site, not " + url.origin);
    return url;
  }

  // What a response says about the version of its file.
  function versionOf(r) {
    return { etag: r.headers.get("ETag"), modified: r.headers.get("Last-Modified") };
  }

  async function fetchFile(folder, name) {
    try {
      const r = await fetch(new URL(name, folder), { cache: "no-cache" });
      if (!r.ok) return null;
      const version = versionOf(r);
      return { bytes: new Uint8Array(await r.arrayBuffer()), version };
    } catch (e) {
      return null;
    }
  }

  // --- following the show's folder ------------------------------------------
  // The page text the program watches is looked at on the server about every
  // PollMs with a conditional request, so an unchanged file costs a 304. A
  // new version goes into the program's folder only once the server has
  // answered twice for it (the second time "not modified"), as the desktop
  // reads a file only once it stayed the same; the program's own watch then
  // reloads it and says so. A server that does not answer is asked again
  // after a growing wait.
  const PollMs = 2000;
  const PollGiveUpMs = 5000; // a request without an answer in this time failed
  const BackOffMaxMs = 30000;
  const follow = {
    folder: null,
    name: "", // the file followed: tamrix.txt, or tamrix.dat when the text came from it
    shown: null, // version in the program's folder; null when it had none
    seen: null, // {version, bytes}: a new version answered once, not yet confirmed
    gone: 0, // polls in a row that found no file
    down: false, // the server did not answer the last poll
    wait: PollMs,
    badVersion: null, // the version that could not be read (said once)
  };

  function sameVersion(a, b) {
    if (!a || !b) return false;
    if (a.etag || b.etag) return a.etag === b.etag;
    return !!a.modified && a.modified === b.modified;
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  // A new version into the program's folder: its watch takes it from there.
  function hand(bytes) {
    try {
      FS.writeFile("/data/" + follow.name, bytes);
    } catch (e) {
      console.warn("tamrix: " + follow.name + " could not be handed to the program: " + e);
    }
  }

  function serverDown(why) {
    if (!follow.down) console.warn(`tamrix: the server does not answer (${why}); the show goes on with the pages on screen`);
    follow.down = true;
    stats.polls.failed++;
    follow.wait = Math.min(BackOffMaxMs, follow.wait * 2);
  }

  async function pollOnce() {
    const headers = {};
    const ask = follow.seen ? follow.seen.version : follow.shown;
    if (ask && ask.etag) headers["If-None-Match"] = ask.etag;
    if (ask && ask.modified) headers["If-Modified-Since"] = ask.modified;
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), PollGiveUpMs);
    let r;
    try {
      r = await fetch(new URL(follow.name, follow.folder), { cache: "no-store", headers, signal: abort.signal });
    } catch (e) {
      clearTimeout(timer);
      serverDown(abort.signal.aborted ? "no answer in " + PollGiveUpMs / 1000 + " s" : "no connection");
      return;
    }
    if (r.status >= 500) {
      clearTimeout(timer);
      serverDown("status " + r.status);
      return;
    }
    if (follow.down) console.warn("tamrix: the server answers again; " + follow.name + " is followed again");
    follow.down = false;
    follow.wait = PollMs;
    if (r.status === 304) {
      clearTimeout(timer);
      stats.polls.notModified++;
      follow.gone = 0;
      // The version answered last time is still there: it has settled.
      if (follow.seen) {
        hand(follow.seen.bytes);
        follow.shown = follow.seen.version;
        follow.seen = null;
      }
      return;
    }
    if (r.status === 404 || r.status === 410) {
      clearTimeout(timer);
      stats.polls.gone++;
      follow.seen = null;
      // Gone twice in a row: gone from the program's folder too, and the
      // program says so as on the desktop.
      if (++follow.gone === 2 && follow.shown) {
        try {
          FS.unlink("/data/" + follow.name);
        } catch (e) {}
        follow.shown = null;
      }
      return;
    }
    follow.gone = 0;
    if (!r.ok) {
      clearTimeout(timer);
      serverDown("status " + r.status);
      return;
    }
    stats.polls.changed++;
    const version = versionOf(r);
    let bytes;
    try {
      bytes = new Uint8Array(await r.arrayBuffer());
    } catch (e) {
      clearTimeout(timer);
      if (!sameVersion(follow.badVersion, version) || !version.etag) {
        console.warn("tamrix: " + follow.name + " cannot be read from the server; the pages on screen stay");
      }
      follow.badVersion = version;
      follow.seen = null;
      return;
    }
    clearTimeout(timer);
    // A server that ignores the question sends the same version again: that
    // is an answer of "not modified" too.
    if (follow.seen && (sameVersion(follow.seen.version, version) || sameBytes(follow.seen.bytes, bytes))) {
      hand(bytes);
      follow.shown = version;
      follow.seen = null;
    } else if (!follow.seen && sameVersion(follow.shown, version)) {
      // unchanged
    } else {
      follow.seen = { version, bytes };
    }
  }

  async function pollLoop() {
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, follow.wait));
      if (stats.state !== "running") return;
      await pollOnce();
    }
  }

  function startFollowing(folder, versions) {
    follow.folder = folder;
    follow.name = versions["tamrix.txt"] ? "tamrix.txt" : versions["tamrix.dat"] ? "tamrix.dat" : "";
    if (!follow.name) return;
    follow.shown = versions[follow.name];
    pollLoop();
  }

  async function loadData() {
    const folder = dataFolder();
    const files = await Promise.all(dataFiles.map((n) => fetchFile(folder, n)));
    FS.mkdir("/data");
    const versions = {};
    files.forEach((file, i) => {
      if (file) {
        FS.writeFile("/data/" + dataFiles[i], file.bytes);
        versions[dataFiles[i]] = file.version;
      } else missing.push(dataFiles[i]);
    });
    FS.chdir("/data");
    if (missing.includes("tamrix.dat")) console.warn("tamrix: no tamrix.dat in " + folder.pathname);
    return () => startFollowing(folder, versions);
  }

  const page = {
    virtual,
    depth: depthAsked || 32,
    refusal,
    // The program parses it exactly as the desktop's command line.
    commandLine: params.get("options") || "",
    audio,
    stats,
    loadData,

    desktopWidth: () => Math.max(screen.width || 0, 1024),
    desktopHeight: () => Math.max(screen.height || 0, 768),

    now() {
      return virtual ? virtualNow : performance.now();
    },

    // The wall clock: UTC milliseconds and the local time's lead on UTC.
    // On the virtual clock it moves with that clock from ?start= (a local
    // time such as 2026-12-13T20:59:30, taken as it is, so every screen and
    // recording given the same start sees the same time), or from the
    // page's start.
    wallClock() {
      if (!virtual) return { utcMs: Date.now(), offsetSeconds: -new Date().getTimezoneOffset() * 60 };
      return { utcMs: wallStart + (virtualNow - 1000), offsetSeconds: 0 };
    },

    // The whole picture, of which rows top .. top + rows - 1 changed since
    // the last frame.
    draw(rgba, width, height, top, rows) {
      // The program's share ends here: what follows is the browser's.
      stats.wasmMs += performance.now() - resumedAt;
      if (!context2d) return;
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        fitCanvas();
        wholeCanvas = true; // a new size clears the canvas
      }
      if (wholeCanvas) {
        top = 0;
        rows = height;
        wholeCanvas = false;
      }
      if (rows > 0) {
        // A view of the program's memory, not a copy: the canvas copies anyway.
        const view = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, width * height * 4);
        context2d.putImageData(new ImageData(view, width, height), 0, 0, 0, top, width, rows);
      }
      stats.frames++;
      if (stats.firstFrameMs < 0) {
        stats.firstFrameMs = performance.now();
        firstFrameWaiters.forEach((w) => w());
        firstFrameWaiters = [];
      }
    },

    // After each present: the browser shows the frame, the page's events run.
    async afterPresent() {
      presentWaiters.splice(0).forEach((w) => w(stats.frames));
      if (virtual) {
        if (credit > 0) credit--;
        else await new Promise((resolve) => (gate = resolve));
      } else {
        await nextFrame();
      }
      lastTurn = resumedAt = performance.now();
    },

    wantsTurn: () => performance.now() - lastTurn > 100,

    async turn(ms) {
      stats.wasmMs += performance.now() - resumedAt;
      await new Promise((resolve) => setTimeout(resolve, ms));
      lastTurn = resumedAt = performance.now();
    },

    nextEvent: () => events.shift() || null,

    message(caption, text) {
      stats.messages.push(caption + ": " + text);
      console.warn("tamrix: " + caption + ": " + text);
      showMessage(caption, text, false);
    },

    title(text) {
      document.title = text;
    },

    icon(pixels, width, height) {
      const c = document.createElement("canvas");
      c.width = width;
      c.height = height;
      const img = c.getContext("2d").createImageData(width, height);
      for (let i = 0; i < pixels.length; i++) {
        const p = pixels[i];
        img.data.set([(p >>> 16) & 255, (p >>> 8) & 255, p & 255, p >>> 24], i * 4);
      }
      c.getContext("2d").putImageData(img, 0, 0);
      let link = document.querySelector("link[rel=icon]");
      if (!link) {
        link = document.createElement("link");
        link.rel = "icon";
        document.head.appendChild(link);
      }
      link.href = c.toDataURL("image/png");
    },

    cursor(visible) {
      if (canvas) canvas.style.cursor = visible ? "" : "none";
    },

    end(status, failure) {
      stats.exitStatus = status;
      console.log("tamrix: exit status " + status);
      events.length = 0;
      if (status === 0) {
        stats.state = "ended";
        setStatus("");
        showMessage("The show has ended.", "", true);
        return;
      }
      stats.state = "failed";
      // The program's own line, as the desktop prints it on stderr, when it
      // gave no failure of its own (a bad command line, say).
      let text = failure && failure !== "start-up failed" ? failure : lastProgramLine() || failure;
      text = forThePage(text);
      if (missing.length && status >= 3) text += " (not found: " + missing.join(", ") + ")";
      showMessage("Tamrix could not start", text, true);
    },

    // The program's stderr: to the console as on the desktop's terminal, and
    // kept for the page's message when the start fails.
    printErr(text) {
      console.warn(text);
      programLines.push(text);
      if (programLines.length > 20) programLines.shift();
    },
  };

  const programLines = [];
  function lastProgramLine() {
    for (let i = programLines.length - 1; i >= 0; i--) {
      const m = /^tamrix: (.*)$/.exec(programLines[i]);
      if (m) return m[1];
    }
    return "";
  }

  // The desktop's advice in words that fit a page: the options come from
  // ?options=, the data folder from ?data=.
  function forThePage(text) {
    const folder = params.get("data") || "the page's folder";
    return text
      .replace(/; try --help$/, "; check ?options= in the address (the options are those of tamrix --help)")
      .replace(/ is in \/data\b/, " is in " + folder)
      .replace(
        /; start tamrix in its run folder \(build\/release\/run after a build\) or name one with --data DIR/,
        "; put tamrix.dat beside the page, or name a folder of this site with ?data="
      );
  }

  // The test and benchmark hooks.
  window.tamrix = {
    stats,
    virtual,
    level: () => audio.level(),
    audioState: () => (audio.ctx ? audio.ctx.state : "none"),
    // Resolves once the first frame is in the canvas.
    firstFrame: () =>
      new Promise((resolve) => (stats.firstFrameMs >= 0 ? resolve(stats.frames) : firstFrameWaiters.push(() => resolve(stats.frames)))),
    // Virtual clock: moves the clock by ms and lets the program draw its next
    // frame; resolves with the frame count once it is in the canvas.
    step(ms) {
      if (!virtual) return Promise.reject(new Error("step needs ?clock=virtual"));
      virtualNow += ms;
      return new Promise((resolve) => {
        presentWaiters.push(resolve);
        if (gate) {
          const g = gate;
          gate = null;
          g();
        } else {
          credit++;
        }
      });
    },
    now: () => page.now(),
  };

  return page;
})();

Module.printErr = (text) => TamrixPage.printErr(text);
Module.preRun = Module.preRun || [];
Module.preRun.push(() => {
  addRunDependency("tamrix-data");
  if (TamrixPage.refusal) {
    // Refused before anything is read: the program never starts.
    TamrixPage.stats.state = "failed";
    console.warn("tamrix: " + TamrixPage.refusal);
    TamrixPage.end(2, TamrixPage.refusal);
    return;
  }
  Promise.all([TamrixPage.audio.loadPlayer(), TamrixPage.loadData()]).then(
    ([, follow]) => {
      TamrixPage.stats.state = "running";
      removeRunDependency("tamrix-data");
      follow();
    },
    (e) => {
      TamrixPage.stats.state = "failed";
      console.warn("tamrix: " + e.message);
      TamrixPage.end(-1, e.message);
    }
  );
});
