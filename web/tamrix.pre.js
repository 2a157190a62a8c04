// The page's half of the web host (platform/host_web.cpp) and of the audio
// library (platform/player_web.cpp): the canvas, keys, clock, messages, the
// module player, and the data files put into the program's working folder
// before it starts. Runs inside the module, ahead of the compiled program.
//
// Query parameters:
//   data=URL       the folder (on this site) holding tamrix.dat or the loose
//                  files, and trainer.mod; default: beside the page
//   depth=N        the desktop depth the program sees: 15, 16, 24 or 32
//   options=TEXT   the program's own command line, as on the desktop
//                  (e.g. ?options=--auto+20+--page+2)
//   clock=virtual  for tests: the clock stands still until window.tamrix.step
//                  moves it, and the program waits for that after each frame
"use strict";

var TamrixPage = (function () {
  const params = new URLSearchParams(location.search);
  const virtual = params.get("clock") === "virtual";
  const depthAsked = parseInt(params.get("depth") || "32", 10);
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

  async function fetchFile(folder, name) {
    try {
      const r = await fetch(new URL(name, folder), { cache: "no-cache" });
      if (!r.ok) return null;
      return new Uint8Array(await r.arrayBuffer());
    } catch (e) {
      return null;
    }
  }

  async function loadData() {
    const folder = dataFolder();
    const files = await Promise.all(dataFiles.map((n) => fetchFile(folder, n)));
    FS.mkdir("/data");
    files.forEach((bytes, i) => {
      if (bytes) FS.writeFile("/data/" + dataFiles[i], bytes);
      else missing.push(dataFiles[i]);
    });
    FS.chdir("/data");
    if (missing.includes("tamrix.dat")) console.warn("tamrix: no tamrix.dat in " + folder.pathname);
  }

  const page = {
    virtual,
    depth: [15, 16, 24, 32].includes(depthAsked) ? depthAsked : 32,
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
      let text = failure;
      if (missing.length) text += " (not found: " + missing.join(", ") + ")";
      showMessage("Tamrix could not start", text, true);
    },
  };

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

Module.preRun = Module.preRun || [];
Module.preRun.push(() => {
  addRunDependency("tamrix-data");
  Promise.all([TamrixPage.audio.loadPlayer(), TamrixPage.loadData()]).then(
    () => {
      TamrixPage.stats.state = "running";
      removeRunDependency("tamrix-data");
    },
    (e) => {
      TamrixPage.stats.state = "failed";
      console.warn("tamrix: " + e.message);
      TamrixPage.end(-1, e.message);
    }
  );
});
