// The page around the browser build: the terminal (xterm.js), the plot
// canvas with its legend, the bells, the line under the terminal, the
// page's controls and on-screen keys, and the address's fragment. The
// program reaches the page as Module.page (its device:
// term/browser_device.cpp; its canvas: display/canvas.cpp).
'use strict';

(() => {
  const Columns = 80;
  const Rows = 25;
  const FontFamily = '"Musternetz Mono", monospace';
  // A fragment longer than this is not read.
  const MaxFragment = 64 * 1024;
  const BellSeconds = 0.12;
  const BellGapSeconds = 0.1;
  // Flow control: once more than HighWater bytes handed to the terminal
  // are not yet written, the program waits (the browser runs meanwhile)
  // until no more than LowWater are left.
  const HighWater = 128 * 1024;
  const LowWater = 32 * 1024;
  // At most this many typed bytes go to the program at once: each key may
  // draw a whole screen.
  const TakeAtOnce = 64;
  // The terminal's font is never larger than MaxFont px (in projector mode
  // it has no bound) nor smaller than MinFont px.
  const MinFont = 5;
  const MaxFont = 40;
  // Below this font size a phone held upright is asked to be turned, where
  // turning it enlarges the font (by at least TurnGain px).
  const TurnBelowFont = 9;
  const TurnGain = 1;
  // The text beside the terminal (controls, keys, status, legend): the
  // terminal's font within these bounds, in projector mode a share of the
  // window's height.
  const MinText = 14;
  const MaxText = 22;
  const ProjectorTextShare = 1 / 45;
  // Px kept free at the window's sides.
  const Margin = 8;

  const root = document.documentElement;
  const stage = document.getElementById('stage');
  const screen = document.getElementById('screen');
  const plot = document.getElementById('plot');
  const plotShown = document.getElementById('plot-shown');
  const legend = document.getElementById('legend');
  const insightBox = document.getElementById('insight'); // lesson.js's inside view, beside as the legend is
  const keysRow = document.getElementById('keys');
  const status = document.getElementById('status');
  const turnHint = document.getElementById('turn');
  const controls = document.getElementById('controls');
  const slow = document.getElementById('slow');
  const slowSeconds = document.getElementById('slow-seconds');
  const showKeys = document.getElementById('show-keys');
  const reader = document.getElementById('reader');
  const projector = document.getElementById('projector');
  const restart = document.getElementById('restart');
  const context = plot.getContext('2d', { alpha: false });
  const encoder = new TextEncoder();

  // From the program itself before the first run (readProgramFacts): the
  // VGA palette as '#rrggbb' in the framebuffer's order (output unit k is
  // drawn in colour k), and the slow motion's seconds without a number and
  // at the most.
  let Vga = [];
  let DefaultSlowSeconds = 0;
  let MaxSlowSeconds = 0;

  const ColourNames = ['schwarz', 'blau', 'grün', 'türkis', 'rot', 'violett', 'braun', 'hellgrau',
    'dunkelgrau', 'hellblau', 'hellgrün'];

  // What the page did, for anyone looking from the developer tools.
  const musternetz = { state: 'loading', bells: 0, flashing: 0, atWait: false, fontSize: 0 };
  window.musternetz = musternetz;
  // Keys typed and not yet taken by the program, bytes handed to the
  // terminal and not yet written, and the most that ever waited there.
  Object.defineProperties(musternetz, {
    queued: { get: () => (current ? current.typedBytes : 0) },
    writing: { get: () => (current ? current.writing : 0) },
  });
  musternetz.writingPeak = 0;
  musternetz.drains = 0; // how often the program waited for the terminal

  // ---- The line under the terminal ----------------------------------------

  // A live region: what it says is read out. The same words again are read
  // out again: the line is emptied first and filled a moment later.
  const SayAgainMs = 150;
  let sayAgain = 0;
  let countLater = 0; // shows an epoch count held back (showProgress)
  function say(text) {
    status.removeAttribute('aria-busy');
    clearTimeout(sayAgain);
    clearTimeout(countLater);
    if (text !== '' && status.textContent === text) {
      status.textContent = '';
      sayAgain = setTimeout(() => { status.textContent = text; }, SayAgainMs);
      return;
    }
    status.textContent = text;
  }

  // ---- Loading the page's files, each failure named with what to do ------

  // The browser, for the remedies that differ between them.
  const Browser = (() => {
    const agent = navigator.userAgent;
    if (/Firefox\//.test(agent)) return 'Firefox';
    if (/Edg\//.test(agent)) return 'Edge';
    if (/Chrom(e|ium)\//.test(agent)) return 'Chromium';
    if (/Safari\//.test(agent)) return 'Safari';
    return '';
  })();

  const Remedy = {
    missing: 'Abhilfe: den ganzen Ordner build-web/ (make web) auf den Webserver kopieren.',
    broken: 'Abhilfe: die Seite neu laden; hilft das nicht, den Ordner build-web/ neu auf den '
      + 'Webserver kopieren.',
    server: 'Abhilfe: prüfen, ob der Webserver läuft (make serve), und die Seite neu laden.',
    serve: 'im Ordner des Projekts make serve ausführen und http://127.0.0.1:8080/ öffnen',
    again: 'Abhilfe: Neu starten; geschieht es wieder, die Seite neu laden.',
  };

  // A failure that ends the loading; its message is the whole sentence.
  class LoadFailure extends Error {}

  // Opened from disk: the browsers that fetch nothing from files say so
  // with their remedy; null where files are fetched (Firefox), and what
  // failed is named instead.
  function fromFile() {
    const opened = 'Die Seite ist als Datei geöffnet';
    switch (Browser) {
      case 'Firefox':
        return null;
      case 'Chromium':
      case 'Edge':
        return `${opened}, und ${Browser === 'Edge' ? 'Edge lädt' : 'Chrome und Chromium laden'} so `
          + `kein WebAssembly. Abhilfe: ${Remedy.serve}, oder die Datei in Firefox öffnen.`;
      case 'Safari':
        return `${opened}, und Safari lädt so kein WebAssembly. Abhilfe: ${Remedy.serve}, oder in `
          + 'Safari „Entwickler > Lokale Dateibeschränkungen deaktivieren“ wählen.';
      default:
        return `${opened}, und dieser Browser lädt so kein WebAssembly. Abhilfe: ${Remedy.serve}.`;
    }
  }

  // Without WebAssembly nothing runs: where each browser turns it off.
  function withoutWebAssembly() {
    switch (Browser) {
      case 'Firefox':
        return 'Dieser Firefox führt kein WebAssembly aus. Abhilfe: in about:config '
          + 'javascript.options.wasm auf true setzen, oder einen anderen Browser nehmen.';
      case 'Edge':
        return 'Edge führt hier kein WebAssembly aus (der verbesserte Sicherheitsmodus schaltet es '
          + 'ab). Abhilfe: für diese Seite eine Ausnahme vom verbesserten Sicherheitsmodus eintragen.';
      case 'Safari':
        return 'Safari führt hier kein WebAssembly aus (der Blockierungsmodus schaltet es ab). '
          + 'Abhilfe: den Blockierungsmodus für diese Seite ausschalten.';
      default:
        return 'Dieser Browser führt kein WebAssembly aus (abgeschaltet?). Abhilfe: einen aktuellen '
          + 'Firefox, Chrome, Edge oder Safari nehmen, ohne Einstellung, die WebAssembly abschaltet.';
    }
  }

  // Why url could not be had, from a second look at it, as a sentence;
  // asLoaded: what to say when it does come (what came was not right).
  async function notLoaded(url, asLoaded) {
    let response = null;
    try {
      response = await fetch(url, { cache: 'no-store' });
    } catch (error) {
      response = null;
    }
    if (response === null) {
      return window.location.protocol === 'file:'
        ? `${url} ist im Ordner der Seite nicht zu lesen (fehlt die Datei?). Abhilfe: make web `
          + `ausführen und build-web/index.html öffnen, oder ${Remedy.serve}.`
        : `${url} ist nicht erreichbar. ${Remedy.server}`;
    }
    if (response.status === 404) return `${url} fehlt (404). ${Remedy.missing}`;
    if (!response.ok) return `${url} wurde nicht geliefert (HTTP ${response.status}). ${Remedy.server}`;
    return `${url} ${asLoaded}. ${Remedy.broken}`;
  }

  function loadScript(url, global) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = url;
      // A script cut off loads all the same, and does not run: what it
      // defines is not there.
      script.onload = () => {
        if (typeof window[global] === 'undefined') {
          reject(new LoadFailure(`${url} ist unvollständig oder nicht das Skript, das die Seite `
            + `braucht. ${Remedy.broken}`));
        } else {
          resolve();
        }
      };
      script.onerror = () => {
        notLoaded(url, 'ist kein Skript').then((why) => reject(new LoadFailure(why)));
      };
      document.head.append(script);
    });
  }

  // The program's WebAssembly, fetched and compiled once for every run.
  let wasmModule = null;
  async function loadWasm() {
    const url = 'musternetz.wasm';
    let bytes = null;
    try {
      const response = await fetch(url);
      if (response.ok) bytes = new Uint8Array(await response.arrayBuffer());
    } catch (error) {
      bytes = null;
    }
    if (bytes === null) throw new LoadFailure(await notLoaded(url, 'ließ sich nicht lesen'));
    const magic = [0, 0x61, 0x73, 0x6d];
    if (bytes.length < 8 || magic.some((b, i) => bytes[i] !== b)) {
      throw new LoadFailure(`${url} ist kein WebAssembly (eine andere Datei unter seinem Namen?). `
        + Remedy.broken);
    }
    try {
      wasmModule = await WebAssembly.compile(bytes);
    } catch (error) {
      throw new LoadFailure(`${url} ist unvollständig oder beschädigt (${bytes.length} Bytes kamen `
        + `an). ${Remedy.broken}`);
    }
  }

  // Options for createMusternetz: an instance of the compiled module;
  // failed(message) when none can be made.
  function programOptions(failed) {
    return {
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(wasmModule, imports).then(
          (instance) => receive(instance, wasmModule),
          () => failed('musternetz.js und musternetz.wasm passen nicht zusammen (aus verschiedenen '
            + `Bauten?). ${Remedy.broken}`));
        return {};
      },
    };
  }

  // What the page takes from the program, from a module made for that alone
  // (kept for the lesson's questions that need no run).
  let factsProgram = null;
  async function readProgramFacts() {
    const program = await new Promise((resolve, reject) => {
      const failed = (message) => reject(new LoadFailure(message));
      createMusternetz({
        ...programOptions(failed),
        onAbort: (what) => failed(`das Programm brach beim Laden ab (${what}). ${Remedy.broken}`),
      }).then(resolve, () => {});
    });
    factsProgram = program;
    Vga = Array.from({ length: 16 },
      (_, c) => `#${program._PagePaletteColour(c).toString(16).padStart(6, '0')}`);
    DefaultSlowSeconds = program._PageDefaultSlowMotionSeconds();
    MaxSlowSeconds = program._PageMaxSlowMotionSeconds();
  }

  // The VGA palette as the terminal's 16 colours, on a black background. The
  // terminal's are in ANSI order (red is 1, blue is 4), the palette's in the
  // framebuffer's (blue is 1, red is 4); each bright colour is 8 on.
  function terminalTheme() {
    const theme = { background: Vga[0], foreground: Vga[7], cursor: Vga[7], cursorAccent: Vga[0] };
    const names = ['Black', 'Red', 'Green', 'Yellow', 'Blue', 'Magenta', 'Cyan', 'White'];
    const vgaOf = [0, 4, 2, 6, 1, 5, 3, 7];
    names.forEach((name, ansi) => {
      theme[name.toLowerCase()] = Vga[vgaOf[ansi]];
      theme[`bright${name}`] = Vga[vgaOf[ansi] + 8];
    });
    return theme;
  }

  // ---- The address's fragment: name=value&name=value -----------------------

  // Percent-encoded bytes, or null when text is not percent-encoding.
  function percentDecoded(text) {
    if (!/^(?:%[0-9A-Fa-f]{2}|[\x21-\x24\x27-\x7e])*$/.test(text)) return null;
    const bytes = [];
    for (let i = 0; i < text.length; ++i) {
      if (text[i] === '%') {
        bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
        i += 2;
      } else {
        bytes.push(text.charCodeAt(i));
      }
    }
    return Uint8Array.from(bytes);
  }

  // { keys, slowSeconds, notes }: the bytes to type ahead (or null), the
  // slow motion's seconds (0: off; null when the fragment says nothing of
  // it), and the lines to show about what was not taken.
  function readFragment(hash) {
    const result = { keys: null, slowSeconds: null, notes: [] };
    const lessonParts = {};
    const text = hash.startsWith('#') ? hash.slice(1) : hash;
    if (text === '') return result;
    if (text.length > MaxFragment) {
      result.notes.push('Die Tasten in der Adresse (#keys=…) sind länger als 64 KB und wurden nicht getippt.');
      return result;
    }
    const unknown = [];
    let anyPart = false;
    for (const part of text.split('&')) {
      if (part === '' || part === '=') continue;  // empty: nothing to take, nothing to name
      anyPart = true;
      const equals = part.indexOf('=');
      const name = equals < 0 ? part : part.slice(0, equals);
      const value = equals < 0 ? null : part.slice(equals + 1);
      if (name === 'keys') {
        result.keys = percentDecoded(value || '');
        if (result.keys === null) {
          result.notes.push('Die Tasten in der Adresse (#keys=…) sind nicht prozentkodiert und wurden nicht getippt.');
        }
      } else if (name === 'zeitlupe') {
        const seconds = value === null || value === '' ? DefaultSlowSeconds : Number(value);
        if (/^\d*$/.test(value || '') && seconds >= 0 && seconds <= MaxSlowSeconds) {
          result.slowSeconds = seconds;
        } else {
          result.notes.push(`Die Zeitlupe in der Adresse (#zeitlupe=…) ist keine Zahl von 0 bis ${MaxSlowSeconds} und gilt nicht.`);
        }
      } else if (lesson.parts.includes(name)) {
        lessonParts[name] = value || '';
      } else {
        unknown.push(name === '' ? part : name);  // a value without a name, as written
      }
    }
    if (!anyPart) {
      const shown = text.length > 40 ? `${text.slice(0, 40)}…` : text;
      result.notes.push(`Die Angaben in der Adresse (#${shown}) sind leer und wurden übergangen.`);
    }
    if (unknown.length > 0) {
      const names = unknown.map((n) => n.slice(0, 40)).join(', ');
      result.notes.push(`Unbekannte Angaben in der Adresse wurden übergangen: ${names}.`);
    }
    lesson.readLesson(lessonParts, result);
    return result;
  }

  // The fragment taken is kept with the page's place in the history, not in
  // the address: opening the same link again is a new fragment and starts
  // the run afresh, and a reload still finds it.
  function takeFragment() {
    const text = window.location.hash || (window.history.state && window.history.state.fragment) || '';
    if (window.location.hash) {
      window.history.replaceState({ fragment: text }, '', window.location.href.split('#')[0]);
    }
    fragment = readFragment(text);
    takeSlowMotion();
  }

  // ---- Slow motion: on or off, and its seconds --------------------------------

  function slowMotionSeconds() {
    if (!slow.checked) return null;
    const seconds = Math.round(Number(slowSeconds.value));
    if (!(seconds >= 1 && seconds <= MaxSlowSeconds)) return DefaultSlowSeconds;
    return seconds;
  }

  // ---- The browser's turn while the program runs ---------------------------

  // A message the page posts to itself comes back once the browser has run
  // what was due (a frame to show, keys typed), and at once after them,
  // where a timer would wait at least 4 ms.
  const turns = new MessageChannel();
  const turnsDue = [];
  turns.port1.onmessage = () => { turnsDue.shift()(); };

  function nextTurn() {
    return new Promise((resolve) => {
      turnsDue.push(resolve);
      turns.port2.postMessage(0);
    });
  }

  // ---- Bells: heard and seen, one after the other -------------------------

  let audio = null;
  let nextBellMs = 0;

  // Browsers allow sound only after the user has done something.
  function allowSound() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!audio && Context) {
      try { audio = new Context(); } catch (e) { audio = null; }
    } else if (audio && audio.state === 'suspended') {
      audio.resume().catch(() => {});
    }
  }

  function beep(delaySeconds) {
    if (!audio || audio.state !== 'running') return;
    const start = audio.currentTime + delaySeconds;
    const tone = audio.createOscillator();
    const volume = audio.createGain();
    tone.type = 'square';
    tone.frequency.value = 880;
    volume.gain.setValueAtTime(0.15, start);
    volume.gain.setValueAtTime(0, start + BellSeconds);
    tone.connect(volume).connect(audio.destination);
    tone.start(start);
    tone.stop(start + BellSeconds);
  }

  function flash(delaySeconds) {
    musternetz.flashing += 1;
    setTimeout(() => screen.classList.add('bell'), delaySeconds * 1000);
    setTimeout(() => {
      screen.classList.remove('bell');
      musternetz.flashing -= 1;
    }, (delaySeconds + BellSeconds) * 1000);
  }

  function bell() {
    const now = performance.now();
    const start = Math.max(now, nextBellMs);
    nextBellMs = start + (BellSeconds + BellGapSeconds) * 1000;
    beep((start - now) / 1000);
    flash((start - now) / 1000);
    musternetz.bells += 1;
  }

  // ---- A run of the program ----------------------------------------------

  let term = null;
  let lesson = null;  // lesson.js: steering, drawing by pointing, the lesson's link
  let current = null; // the run the page serves; older runs are left waiting
  const never = new Promise(() => {});

  // One run's side of the page: its typed keys, its output on the way, its
  // wait. Everything a superseded run asks for is ignored, and its waits
  // never end, so that it can no longer touch the page.
  function newRun() {
    const run = {
      typed: [],     // byte arrays, oldest first
      typedBytes: 0,
      writing: 0,    // bytes handed to the terminal, not yet written
      wake: null,    // ends the program's wait
      atRest: false, // waits for a key, everything typed done
      program: null,
      stderr: '',
    };
    const live = () => run === current;

    run.type = (bytes) => {
      if (bytes.length === 0) return;
      run.atRest = false;
      run.typed.push(bytes);
      run.typedBytes += bytes.length;
      if (run.wake) run.wake();
    };

    function take(capacity) {
      if (!live()) return new Uint8Array(0);
      const out = new Uint8Array(Math.min(capacity, TakeAtOnce, run.typedBytes));
      let filled = 0;
      while (filled < out.length) {
        const first = run.typed[0];
        const n = Math.min(first.length, out.length - filled);
        out.set(first.subarray(0, n), filled);
        filled += n;
        if (n === first.length) run.typed.shift(); else run.typed[0] = first.subarray(n);
      }
      run.typedBytes -= out.length;
      return out;
    }

    // Hands bytes to the terminal; true when more than HighWater wait there
    // now, and the program is to wait for drained() before it goes on.
    function write(bytes) {
      if (!live()) return false;
      run.writing += bytes.length;
      musternetz.writingPeak = Math.max(musternetz.writingPeak, run.writing);
      term.write(bytes, () => {
        run.writing -= bytes.length;
        if (run.drain && run.writing <= LowWater && live()) {
          const resume = run.drain;
          run.drain = null;
          resume();
        }
      });
      return run.writing > HighWater;
    }

    // Resolves once no more than LowWater bytes wait in the terminal.
    function drained() {
      if (!live()) return never;
      if (run.writing <= LowWater) return Promise.resolve();
      musternetz.drains += 1;
      return new Promise((resolve) => { run.drain = resolve; });
    }

    // Resolves when something is typed, or after timeoutMs (-1: never).
    function wait(timeoutMs) {
      if (!live()) return never;
      if (timeoutMs < 0 && plot.hidden === false) atWait(true);
      return new Promise((resolve) => {
        if (run.typedBytes > 0) { resolve(); return; }
        if (timeoutMs < 0) {
          run.atRest = true;
          lesson.atRest();
        }
        let timer = 0;
        run.wake = () => {
          run.wake = null;
          run.atRest = false;
          clearTimeout(timer);
          if (live()) resolve();
        };
        if (timeoutMs >= 0) timer = setTimeout(run.wake, timeoutMs);
      });
    }

    run.page = {
      write,
      drained,
      take,
      wait,
      ended: () => {
        if (!live()) return;
        run.program = null;
        lesson.stopped();
        musternetz.state = 'ended';
        atWait(false);
        say('Der Lauf ist beendet.');
      },
      showPlot: (pixels, indices) => { if (live()) showPlot(pixels, indices); },
      drawPlot: (pixels, indices, top, bottom, left, right) => {
        if (live()) drawPlot(pixels, indices, top, bottom, left, right);
      },
      hidePlot: () => { if (live()) hidePlot(); },
      legend: (patterns, units) => { if (live()) showLegend(patterns, units); },
      progress: (epoch, lastEpoch) => { if (live()) showProgress(epoch, lastEpoch); },
      slowMotion: (running, seconds, speedExponent, paused, toTheEnd, keysSteer) => {
        if (!live()) return;
        lesson.slowMotion(running ? {
          seconds, speedExponent, paused: paused !== 0, toTheEnd: toTheEnd !== 0, keysSteer: keysSteer !== 0,
        } : null);
      },
      yieldTurn: () => (live() ? nextTurn() : never),
    };
    return run;
  }

  function fail(text) {
    if (current) current = null;
    if (lesson) lesson.stopped();
    musternetz.state = 'failed';
    atWait(false);
    say(text);
  }

  let fragment = { keys: null, slowSeconds: null, notes: [] };

  async function start() {
    const previous = current;
    current = null;
    if (previous) {
      // What the old run still had on its way is written before the reset.
      await new Promise((resolve) => term.write('', resolve));
    }
    const run = newRun();
    current = run;
    lesson.started();
    hidePlot();
    atWait(false);
    term.reset();
    term.focus();
    say(fragment.notes.join(' '));
    if (fragment.keys) run.type(fragment.keys.slice());
    musternetz.state = 'running';
    const seconds = slowMotionSeconds();
    const args = seconds === null ? [] : [`--zeitlupe=${seconds}`];
    let program;
    try {
      program = await new Promise((resolve, reject) => {
        createMusternetz({
          ...programOptions((message) => reject(new Error(message))),
          page: run.page,
          printErr: (line) => { run.stderr += `${line}\n`; console.warn(line); },
          onAbort: (what) => {
            if (run === current) fail(`Das Programm ist abgebrochen (${what}). ${Remedy.again}`);
          },
        }).then(resolve, reject);
      });
    } catch (error) {
      if (run === current && musternetz.state === 'running') {
        fail(`Das Programm ließ sich nicht starten: ${error.message}`);
      }
      return;
    }
    run.program = program;
    if (run !== current) return;
    run.program = program;
    const exitStatus = program.callMain(args);
    // A program that refuses its arguments ends at once, without a run.
    if (run === current && musternetz.state === 'running' && run.stderr !== '') {
      fail(`Das Programm lief nicht (Status ${exitStatus}): ${run.stderr.trim()}`);
    }
  }

  // ---- The plot and its legend -----------------------------------------------

  // The exact picture, as palette indices (the program's framebuffer as
  // the canvas shows it), for the picture shown where the canvas is shown
  // smaller than it is.
  const PlotWidth = 640;
  const PlotHeight = 480;
  const exact = new Uint8Array(PlotWidth * PlotHeight);
  const exactWords = new Uint32Array(exact.buffer); // four pixels at a time
  let paletteWords = new Uint32Array(16); // palette index: its RGBA pixel as one word

  function readPalette() {
    const bytes = new Uint8Array(4 * Vga.length);
    Vga.forEach((hex, i) => {
      bytes.set([1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)), 4 * i);
      bytes[4 * i + 3] = 255;
    });
    paletteWords = new Uint32Array(bytes.buffer);
  }

  // Rows top..bottom, columns left..right of the program's indices.
  function takeIndices(indices, top, bottom, left, right) {
    if (left === 0 && right === PlotWidth - 1) {
      exact.set(indices.subarray(top * PlotWidth, (bottom + 1) * PlotWidth), top * PlotWidth);
      return;
    }
    for (let y = top; y <= bottom; ++y) {
      exact.set(indices.subarray(y * PlotWidth + left, y * PlotWidth + right + 1), y * PlotWidth + left);
    }
  }

  // Below its size the picture is shown pooled, as the braille plot in a
  // terminal shows it (display/cells.cpp): each pixel shown stands for the
  // block of the picture's pixels that fall into it, and is lit when any of
  // them is, in the colour most of the lit ones have (on a tie the higher
  // one, as the unit drawn last wins in the plot). So no 1-px trace or
  // target line is lost, as the browser's own scaling loses them. The exact
  // picture stays in #plot under it.
  const shownContext = plotShown.getContext('2d', { alpha: false });
  // { width, height, firstColumn, firstRow, columnOf, rowOf, image, words }
  let pool = null;
  const poolCounts = new Uint32Array(16); // all 0 between two pixels

  function poolOf(width, height) {
    // Pixel x of the picture falls into column floor(x * width / 640).
    const first = (n, size) => Int32Array.from({ length: n + 1 }, (_, d) => Math.ceil((d * size) / n));
    const into = (n, size) => Uint16Array.from({ length: size }, (_, x) => Math.floor((x * n) / size));
    const image = new ImageData(width, height);
    return {
      width,
      height,
      firstColumn: first(width, PlotWidth),
      firstRow: first(height, PlotHeight),
      columnOf: into(width, PlotWidth),
      rowOf: into(height, PlotHeight),
      image,
      words: new Uint32Array(image.data.buffer),
    };
  }

  // The colour of the block of rows firstRow..endRow - 1 and columns
  // firstColumn..endColumn - 1 (endRow and endColumn past the block), one
  // of whose pixels is lit.
  function blockColour(firstRow, endRow, firstColumn, endColumn) {
    const counts = poolCounts;
    for (let y = firstRow; y < endRow; ++y) {
      for (let i = y * PlotWidth + firstColumn, end = y * PlotWidth + endColumn; i < end; ++i) {
        const c = exact[i] & 15;
        if (c !== 0) counts[c] += 1;
      }
    }
    let colour = 0;
    for (let k = 1; k < 16; ++k) {
      if (counts[k] !== 0 && counts[k] >= counts[colour]) colour = k;
    }
    counts.fill(0);
    return colour;
  }

  // Draws what rows top..bottom, columns left..right of the picture fall
  // into: each row of blocks dark, then the blocks with a lit pixel in
  // their colour (most of the picture is dark).
  function drawPooled(top, bottom, left, right) {
    const p = pool;
    const x0 = p.columnOf[left];
    const x1 = p.columnOf[right];
    const y0 = p.rowOf[top];
    const y1 = p.rowOf[bottom];
    const { firstRow, firstColumn, columnOf, words } = p;
    const from = firstColumn[x0];
    const to = firstColumn[x1 + 1];
    for (let oy = y0; oy <= y1; ++oy) {
      const out = oy * p.width;
      words.fill(paletteWords[0], out + x0, out + x1 + 1);
      const rowFrom = firstRow[oy] * PlotWidth;
      const rowTo = firstRow[oy + 1] * PlotWidth;
      for (let x = from; x < to;) {
        // Four dark pixels in each row at a time, where they lie in a word.
        if ((x & 3) === 0 && x + 4 <= to) {
          let lit = 0;
          for (let i = (rowFrom + x) >> 2; i < (rowTo + x) >> 2; i += PlotWidth >> 2) lit |= exactWords[i];
          if ((lit & 0x0f0f0f0f) === 0) {
            x += 4;
            continue;
          }
        }
        let lit = 0;
        for (let i = rowFrom + x; i < rowTo; i += PlotWidth) lit |= exact[i];
        if ((lit & 15) === 0) {
          x += 1;
          continue;
        }
        const ox = columnOf[x];
        words[out + ox] = paletteWords[blockColour(firstRow[oy], firstRow[oy + 1], firstColumn[ox], firstColumn[ox + 1])];
        x = firstColumn[ox + 1]; // on to the next block
      }
    }
    shownContext.putImageData(p.image, 0, 0, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  }

  // pixels: the canvas's RGBA pixels, 640 x 480, and indices the same as
  // palette indices, in the program's memory; they are copied at once.
  function showPlot(pixels, indices) {
    context.putImageData(new ImageData(pixels, plot.width, plot.height), 0, 0);
    takeIndices(indices, 0, PlotHeight - 1, 0, PlotWidth - 1);
    pool = null;
    plot.hidden = false;
    legend.hidden = legend.childElementCount === 0;
    lesson.plotShown(true);
    // Over the plot only Enter is of use: the picture gets the room.
    keysRow.classList.add('plotting');
    fit(true);
  }

  // Copies rows top..bottom, columns left..right (inclusive) of pixels and
  // indices.
  function drawPlot(pixels, indices, top, bottom, left, right) {
    context.putImageData(new ImageData(pixels, plot.width, plot.height), 0, 0,
      left, top, right - left + 1, bottom - top + 1);
    takeIndices(indices, top, bottom, left, right);
    if (pool) drawPooled(top, bottom, left, right);
    lesson.drawn();
  }

  function hidePlot() {
    plot.hidden = true;
    plotShown.hidden = true;
    pool = null;
    legend.hidden = true;
    lesson.plotShown(false);
    keysRow.classList.remove('plotting');
    legend.replaceChildren();
    described = null;
    atWait(false);
    fit();
  }

  // WCAG's relative luminance of '#rrggbb', and the contrast of two colours.
  function luminance(hex) {
    const linear = (i) => {
      const v = parseInt(hex.slice(i, i + 2), 16) / 255;
      return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * linear(1) + 0.7152 * linear(3) + 0.0722 * linear(5);
  }

  function contrast(a, b) {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
  }

  // The colour lightened towards white, in steps, until it can be read on
  // the page's black (4.5:1, with a little to spare).
  const ReadableContrast = 4.6;
  function readable(hex) {
    for (let step = 0; step <= 20; ++step) {
      const mixed = `#${[1, 3, 5].map((i) => {
        const v = parseInt(hex.slice(i, i + 2), 16);
        return Math.round(v + ((255 - v) * step) / 20).toString(16).padStart(2, '0');
      }).join('')}`;
      if (contrast(mixed, Vga[0]) >= ReadableContrast) return mixed;
    }
    return '#ffffff';
  }

  // Which strip is which pattern and which colour which output unit: the
  // strip of pattern p runs from row (470 p - 460) / patterns to row
  // 470 p / patterns of the 480. The swatch has the plot's colour, the
  // label a lighter one of its hue where the plot's cannot be read.
  function showLegend(patterns, units) {
    legend.replaceChildren();
    const strips = document.createElement('ol');
    strips.className = 'strips';
    for (let p = 1; p <= patterns; ++p) {
      const item = document.createElement('li');
      item.textContent = `Muster ${p}`;
      item.style.top = `${((470 * p - 230) / patterns / 480) * 100}%`;
      strips.append(item);
    }
    const colours = document.createElement('ul');
    colours.className = 'units';
    for (let k = 1; k <= units; ++k) {
      const item = document.createElement('li');
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = Vga[k];
      const name = document.createElement('span');
      name.className = 'colour';
      name.textContent = ColourNames[k];
      item.style.color = readable(Vga[k]);
      item.append(swatch, `Output-Unit ${k} `, name);
      colours.append(item);
    }
    const note = document.createElement('p');
    note.textContent = 'Oben im Streifen 1, unten 0; die waagrechte Linie ist das Ziel.';
    const key = document.createElement('div');
    key.append(colours, note);
    legend.append(strips, key);
    legend.hidden = plot.hidden;
    described = { patterns, units };
    describePlot('');
    // Before the plot is shown the legend changes nothing on the page (the
    // plot's own fit takes it).
    if (!plot.hidden) fit();
  }

  // The plot's text alternative: what it shows, and after training what the
  // trained network answers each pattern against the targets.
  let described = null; // { patterns, units } of the plot shown
  function describePlot(result) {
    const { patterns, units } = described;
    plot.setAttribute('aria-label', `Lernverlauf: ${patterns} Streifen, einer für jedes Muster `
      + `(oben Muster 1); darin für jede der ${units} Output-Units ihre Antwort und ihr Ziel in `
      + `ihrer Farbe, eine Spalte je Protokoll-Epoche.${result}`);
  }

  const Hundredths = new Intl.NumberFormat('de-DE', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  function decimal(v) {
    if (Number.isNaN(v)) return 'keine Zahl';
    return Number.isInteger(v) ? String(v) : Hundredths.format(v);
  }

  // The answers, from the program (worked out on a copy of the network, so
  // that the run goes on as it would): asked once the program waits.
  function describeResult(run) {
    if (run !== current || !described || !run.program) return;
    const { patterns, units } = described;
    const each = [];
    for (let p = 1; p <= patterns; ++p) {
      const answers = [];
      for (let k = 1; k <= units; ++k) {
        answers.push(`Unit ${k} ${decimal(run.program._PageAnswer(p, k))} `
          + `(Ziel ${decimal(run.program._PageTarget(p, k))})`);
      }
      each.push(`Muster ${p}: ${answers.join(', ')}`);
    }
    describePlot(` Nach dem Training: ${each.join('; ')}.`);
  }

  // While training runs, the line under the terminal counts the epochs
  // done, as the dialogue counts them (the epochs 0 to the number asked),
  // a few times a second, so that a long run whose plot is complete is not
  // taken for a page that hangs. The number is one text node in a box of
  // its own, as wide as the largest number (the page's font is monospaced:
  // a digit is 1ch) and contained (page.css): a new number lays out that
  // box alone, and the line around it never moves. Screen readers hear the
  // line once it stands still (at the end, or with the slow motion paused):
  // the count is busy while it runs.
  const TrainingPrefix = 'Training läuft: Epoche ';
  const StillMs = 1000;
  const CountMs = 250; // the number changes at most this often
  const countBox = document.createElement('span');
  countBox.className = 'count';
  const countText = document.createTextNode('');
  countBox.append(countText);
  let still = 0;
  let countedAt = -Infinity; // when the number last changed
  let countedTo = -1;        // the last epoch of the line shown
  function showProgress(epoch, lastEpoch) {
    if (musternetz.atWait) return;
    musternetz.epoch = epoch;
    clearTimeout(countLater);
    const number = String(epoch);
    const counting = countBox.parentNode === status && countedTo === lastEpoch;
    if (counting && countText.data === number) return;
    const wait = countedAt + CountMs - performance.now();
    if (counting && wait > 0) {
      countLater = setTimeout(() => showProgress(epoch, lastEpoch), wait);
      return;
    }
    clearTimeout(sayAgain);
    clearTimeout(still);
    countedAt = performance.now();
    if (!status.hasAttribute('aria-busy')) status.setAttribute('aria-busy', 'true');
    countText.data = number;
    if (!counting) {
      countedTo = lastEpoch;
      countBox.style.width = `${String(lastEpoch).length}ch`;
      status.replaceChildren(TrainingPrefix, countBox, ` von ${lastEpoch}`);
    }
    still = setTimeout(() => {
      if (countBox.parentNode === status && countText.data === number) status.removeAttribute('aria-busy');
    }, StillMs);
  }

  // At the wait after training the line under the terminal says what to
  // do, and the plot's text alternative names the result.
  function atWait(waiting) {
    if (waiting === musternetz.atWait) return;
    musternetz.atWait = waiting;
    if (waiting) {
      say('Training beendet; weiter mit Enter.');
      const run = current;
      // Once the program's wait has begun: it is asked outside its own call.
      Promise.resolve().then(() => describeResult(run));
    } else if (status.textContent === 'Training beendet; weiter mit Enter.'
      || status.textContent.startsWith(TrainingPrefix)) {
      say('');
    }
  }

  // ---- Fitting the page to the window ------------------------------------------

  // The columns and rows the terminal's current screen needs: those it
  // uses; the row under the cursor's, where the program writes next (the
  // next question, the editor's answer line); and at least the whole
  // dialogue's (its title, its rule, an empty row, eight questions and the
  // row under the last), so that the font stays while the dialogue goes on
  // and when the editor answers.
  const DialogueColumns = 56;
  const DialogueRows = 12;
  function screenCells() {
    const buffer = term.buffer.active;
    let columns = buffer.cursorX + 1;
    let rows = buffer.cursorY + 2;
    for (let y = 0; y < Rows; ++y) {
      const line = buffer.getLine(buffer.baseY + y);
      const width = line ? line.translateToString(true).trimEnd().length : 0;
      if (width > 0) {
        columns = Math.max(columns, width);
        rows = Math.max(rows, y + 1);
      }
    }
    return {
      columns: Math.min(Columns, Math.max(DialogueColumns, columns)),
      rows: Math.min(Rows, Math.max(DialogueRows, rows)),
    };
  }

  // Which of the on-screen keys the screen shown has use for: the editor's
  // (its help line first), the dialogue's digits and Enter (its title
  // first), or all.
  function keysInUse() {
    const line = term.buffer.active.getLine(term.buffer.active.baseY);
    const first = line ? line.translateToString(true) : '';
    if (first.startsWith('Tastatur:')) return 'editor';
    if (first.startsWith('Musternetz:')) return 'numbers';
    return 'all';
  }

  function projectorOn() {
    return root.classList.contains('projector');
  }

  function largestFontAllowed() {
    return projectorOn() ? Infinity : MaxFont;
  }

  // The size of the text beside the terminal for its font.
  function textSize(font) {
    if (projectorOn()) return Math.max(MinText, Math.round(window.innerHeight * ProjectorTextShare));
    return Math.min(MaxText, Math.max(MinText, font));
  }

  // The page's height, with the margins of what it holds (the keys in a
  // column of their own are not in it).
  function pageHeight() {
    return document.body.getBoundingClientRect().height;
  }

  function keysBeside() {
    return root.classList.contains('keys-beside') && !keysRow.hidden;
  }

  function sideWidth() {
    return keysBeside() ? keysRow.offsetWidth : 0;
  }

  // Whether anything is cut off: the page taller than the window, or the
  // screen and legend wider than the room beside the keys.
  function overflows() {
    const whole = document.documentElement;
    if (pageHeight() > window.innerHeight + 0.5 || whole.scrollHeight > window.innerHeight) return true;
    if (whole.scrollWidth > window.innerWidth) return true;
    const right = window.innerWidth - sideWidth() + 0.5;
    for (const box of [screen, legend, insightBox]) {
      if (box.hidden) continue;
      const at = box.getBoundingClientRect();
      if (at.left < -0.5 || at.right > right) return true;
    }
    return false;
  }

  // The on-screen keys under the terminal, or beside it: in a column at
  // the right with as many rows as the window's height takes.
  const KeyGap = 6;
  function placeKeys(beside) {
    root.classList.toggle('keys-beside', beside);
    if (beside) {
      layoutKeyColumn();
    } else {
      root.style.removeProperty('--keys-width');
    }
  }

  function shownKeys() {
    return [...keysRow.querySelectorAll('button')].filter((key) => key.offsetHeight > 0);
  }

  function layoutKeyColumn() {
    const keys = shownKeys();
    const pitch = (keys.length > 0 ? keys[0].offsetHeight : 44) + KeyGap;
    root.style.setProperty('--key-rows', String(Math.max(1, Math.floor((window.innerHeight + KeyGap) / pitch))));
    root.style.setProperty('--keys-width', `${keysRow.offsetWidth}px`);
  }

  // The terminal in font px, the screen the size of the cells it needs.
  function setFont(font, cells) {
    if (term.options.fontSize !== font) term.options.fontSize = font;
    const shown = cellSize();
    screen.style.width = `${Math.ceil(cells.columns * shown.width)}px`;
    screen.style.height = `${Math.ceil(cells.rows * shown.height)}px`;
    root.style.setProperty('--font', `${font}px`);
    root.style.setProperty('--text', `${textSize(font)}px`);
    if (keysBeside()) layoutKeyColumn();
    return shown;
  }

  // The largest font at which the screen's cells and all the rest fit the
  // window: worked out from the room, then tried.
  function largestFont(cells) {
    let font = term.options.fontSize;
    for (let round = 0; round < 4; ++round) {
      const shown = setFont(font, cells);
      const width = window.innerWidth - sideWidth() - 2 * Margin;
      const height = window.innerHeight - (pageHeight() - screen.offsetHeight);
      const scale = Math.min(width / (cells.columns * shown.width), height / (cells.rows * shown.height));
      const next = Math.max(MinFont, Math.min(largestFontAllowed(), Math.floor(font * scale)));
      if (next === font) break;
      font = next;
    }
    setFont(font, cells);
    while (font > MinFont && overflows()) setFont(--font, cells);
    while (font < largestFontAllowed()) {
      setFont(font + 1, cells);
      if (overflows()) {
        setFont(font, cells);
        break;
      }
      font += 1;
    }
    return font;
  }

  // A text screen: the largest font with the keys under the terminal or
  // beside it, whichever is larger.
  function fitText() {
    const cells = screenCells();
    keysRow.dataset.show = keysInUse();
    const layouts = keysRow.hidden ? [false] : [false, true];
    let best = null;
    for (const beside of layouts) {
      placeKeys(beside);
      const font = largestFont(cells);
      if (best === null || font > best.font) best = { beside, font };
    }
    if (best.beside !== layouts.at(-1)) {
      placeKeys(best.beside);
      setFont(best.font, cells);
    }
    if (showTurnHint(cells, best.font)) best.font = largestFont(cells);
    joinRows(best.font, cellSize().height);
    musternetz.fontSize = best.font;
  }

  // Upright, below TurnBelowFont, a line suggests turning the phone: where
  // turned it would show the screen at least TurnGain px larger. True when
  // the line came or went.
  function showTurnHint(cells, font) {
    musternetz.turnedFont = font < TurnBelowFont ? turnedFont(cells) : 0;
    const upright = window.innerWidth < window.innerHeight;
    const hint = upright && font < TurnBelowFont && turnedFont(cells) >= font + TurnGain;
    const changed = turnHint.hidden === hint;
    turnHint.hidden = !hint;
    return changed;
  }

  // The height the controls take at width: laid out there for a moment,
  // all of them as they are now (the lesson's among them), wrapped as the
  // browser wraps them.
  function controlsHeightAt(width) {
    const before = controls.style.width;
    controls.style.width = `${Math.max(0, width)}px`;
    const height = controls.offsetHeight;
    controls.style.width = before;
    return height;
  }

  // The font the screen would get in the window turned (its width and
  // height swapped): the keys in a column beside the terminal, the
  // controls in the lines they take at that width, the rest of the page as
  // high as now. It errs on the small side, lest the line promise more.
  function turnedFont(cells) {
    const width = window.innerHeight;
    const height = window.innerWidth;
    const font = term.options.fontSize;
    const cell = cellSize();
    let side = 0;
    const keys = shownKeys();
    if (!keysRow.hidden && keys.length > 0) {
      const rows = Math.max(1, Math.floor((height + KeyGap) / (keys[0].offsetHeight + KeyGap)));
      const across = Math.max(...keys.map((key) => key.offsetWidth)) + KeyGap;
      side = Math.ceil(keys.length / rows) * across + 2 * KeyGap;
    }
    const keysUnder = keysRow.hidden || keysBeside() ? 0 : keysRow.offsetHeight + KeyGap;
    const rest = pageHeight() - screen.offsetHeight - keysUnder - (turnHint.hidden ? 0 : turnHint.offsetHeight)
      - controls.offsetHeight + controlsHeightAt(width - side);
    const byWidth = (font * (width - side - 2 * Margin)) / (cells.columns * cell.width);
    const byHeight = (font * (height - rest)) / (cells.rows * cell.height);
    return Math.max(MinFont, Math.min(largestFontAllowed(), Math.floor(Math.min(byWidth, byHeight))));
  }

  // The plot as large as the room allows: by whole factors from 640 x 480
  // up, each pixel a square of whole device pixels; below that pooled to
  // the room's device pixels. On a dense screen (two device pixels to the
  // px or more) a picture between once and twice its size fills the room:
  // a device pixel more or less in a dot is not seen there.
  const MinPlot = 160;
  function plotSizeFor(width, height) {
    const ratio = window.devicePixelRatio || 1;
    const across = Math.floor(width * ratio);
    const down = Math.floor(height * ratio);
    const scale = Math.min(across / PlotWidth, down / PlotHeight);
    if (scale >= 1 && (scale >= 2 || ratio < 2)) {
      const factor = Math.floor(scale);
      return { width: (PlotWidth * factor) / ratio, height: (PlotHeight * factor) / ratio, factor, pooled: false };
    }
    const w = Math.max(Math.ceil(MinPlot * ratio), Math.floor(Math.min(across, (down * 4) / 3)));
    const h = Math.floor((w * 3) / 4);
    return { width: w / ratio, height: h / ratio, across: w, down: h, factor: 0, pooled: scale < 1 };
  }

  function setPlotSize(size) {
    screen.style.width = `${size.width}px`;
    screen.style.height = `${size.height}px`;
    stage.style.setProperty('--plot-height', `${size.height}px`);
    stage.style.setProperty('--stage-room', `${size.room || size.height}px`);
  }

  // The picture shown at size: the exact one, or pooled over it.
  function showPicture(size) {
    if (!size.pooled) {
      pool = null;
      plotShown.hidden = true;
      return;
    }
    if (!pool || pool.width !== size.across || pool.height !== size.down) {
      pool = poolOf(size.across, size.down);
      plotShown.width = size.across;
      plotShown.height = size.down;
      drawPooled(0, PlotHeight - 1, 0, PlotWidth - 1);
    }
    plotShown.hidden = false;
  }

  // One arrangement of the plot's page: the keys under or beside, the
  // legend beside or under the plot, the text in its size or the smallest.
  function arrangePlot({ keys, place, text }) {
    root.style.setProperty('--text', `${text}px`);
    placeKeys(keys);
    legend.classList.toggle('beside', place === 'beside');
  }

  // The largest plot in an arrangement: worked out from the room around a
  // small one, then tried, and smaller while anything is cut off.
  function largestPlot(arrangement) {
    arrangePlot(arrangement);
    setPlotSize({ width: MinPlot, height: (MinPlot * 3) / 4 });
    const beside = arrangement.place === 'beside' && !legend.hidden;
    const side = (box) => (box.hidden ? 0 : box.getBoundingClientRect().width + 16);
    const legendWidth = beside ? side(legend) + side(insightBox) : 0;
    const under = arrangement.place === 'under' ? stage.offsetHeight - screen.offsetHeight : 0;
    const width = window.innerWidth - sideWidth() - 2 * Margin - legendWidth;
    const height = window.innerHeight - (pageHeight() - stage.offsetHeight) - under;
    for (let shrink = 1; ; shrink *= 0.96) {
      const size = { ...plotSizeFor(width * shrink, height * shrink), room: Math.floor(height) };
      setPlotSize(size);
      if (!overflows() || size.width <= MinPlot) return size;
    }
  }

  function fitPlot() {
    keysRow.dataset.show = 'all';
    const text = textSize(term.options.fontSize);
    const texts = text > MinText && !projectorOn() ? [text, MinText] : [text];
    let best = null;
    for (const keys of keysRow.hidden ? [false] : [false, true]) {
      for (const place of ['beside', 'under']) {
        for (const t of texts) {
          const arrangement = { keys, place, text: t };
          const size = largestPlot(arrangement);
          // One where nothing is cut off before one where something is, even
          // at the least plot (the inside view beside it takes room).
          const fits = !overflows();
          if (best === null || (fits && !best.fits)
            || (fits === best.fits && size.width > best.size.width + 0.5)) best = { arrangement, size, fits };
        }
      }
    }
    arrangePlot(best.arrangement);
    setPlotSize(best.size);
    showPicture(best.size);
    turnHint.hidden = true;
    musternetz.plotFactor = best.size.factor;
  }

  // Blocks and frames that join: where a row is taller than the block
  // characters (Firefox rounds a row's height up), the runs of text that
  // hold blocks or frame lines are stretched upright to a pixel more than
  // the row on either side, so that they overlap the rows above and below
  // instead of leaving a seam (a copy a pixel above and below would leave a
  // fainter mark where the copies of thin lines meet). Blocks get a copy a
  // pixel to the right too: neighbours that meet within a pixel leave a
  // faint line otherwise. Runs that hold other text too are left as they
  // are, lest their letters be stretched. The block's height is measured at
  // 1000 px, where the browser's rounding does not matter.
  let blockRatio = 0;
  let joining = false;
  const Joining = /^[\u2500-\u259f \u00a0]*[\u2500-\u259f][\u2500-\u259f \u00a0]*$/;
  const Blocks = /[\u2580-\u259f]/;

  function joinRows(font, rowHeight) {
    if (blockRatio === 0) {
      const probe = document.createElement('canvas').getContext('2d');
      probe.font = `1000px ${FontFamily}`;
      const m = probe.measureText('\u2588');
      blockRatio = (m.actualBoundingBoxAscent + m.actualBoundingBoxDescent) / 1000;
    }
    const glyph = blockRatio * font;
    joining = glyph > 0 && rowHeight - glyph > 0.25;
    document.documentElement.style.setProperty('--join-stretch', String(joining ? (rowHeight + 2) / glyph : 1));
    markJoined(0, Rows - 1);
  }

  // Marks the runs of rows first..last that hold only joining characters.
  function markJoined(first, last) {
    if (!term || !term.element) return;
    const rows = term.element.querySelectorAll('.xterm-rows > div');
    for (let y = first; y <= last && y < rows.length; ++y) {
      for (const run of rows[y].children) {
        const text = run.textContent;
        const joined = joining && Joining.test(text);
        run.classList.toggle('joined', joined);
        run.classList.toggle('blocks', joined && Blocks.test(text));
      }
    }
  }

  // The terminal on whole device pixels: rows that start between two
  // pixels are drawn with a faint line where they meet.
  function snapScreen() {
    screen.style.left = '';
    screen.style.top = '';
    const ratio = window.devicePixelRatio || 1;
    const at = term.element.querySelector('.xterm-screen').getBoundingClientRect();
    const off = (v) => (Math.round(v * ratio) - v * ratio) / ratio;
    screen.style.left = `${off(at.left)}px`;
    screen.style.top = `${off(at.top)}px`;
  }

  function cellSize() {
    const cells = term.element.querySelector('.xterm-screen');
    return { width: cells.offsetWidth / Columns, height: cells.offsetHeight / Rows };
  }

  // What the fit depends on: the window, what is shown, and the height of
  // what else the page holds (the line under the terminal, the controls).
  function fitInputs() {
    const keysUnder = keysRow.hidden || keysBeside() ? 0 : keysRow.offsetHeight;
    const rest = pageHeight() - stage.offsetHeight - keysUnder - (turnHint.hidden ? 0 : turnHint.offsetHeight);
    return [window.innerWidth, window.innerHeight, window.devicePixelRatio, plot.hidden, legend.hidden,
      legend.childElementCount, insightBox.hidden, keysRow.hidden, projectorOn(), Math.round(rest),
      plot.hidden ? `${JSON.stringify(screenCells())} ${keysInUse()}` : ''].join(' ');
  }

  let fitting = false;
  let fitted = '';
  // again: fit even where nothing it depends on has changed.
  function fit(again = false) {
    if (!term || fitting) return;
    if (!again && fitInputs() === fitted) return;
    fitting = true;
    try {
      if (plot.hidden) fitText(); else fitPlot();
      snapScreen();
      fitted = fitInputs();
    } finally {
      fitting = false;
    }
  }

  let fitDue = false;
  function fitSoon() {
    if (fitDue) return;
    fitDue = true;
    requestAnimationFrame(() => { fitDue = false; fit(); });
  }

  // ---- Keys: the keyboard stays with the program ----------------------------

  // What xterm.js sends for a key it has no focus for.
  const Named = {
    Enter: '\r', Backspace: '\x7f', Escape: '\x1b', Delete: '\x1b[3~',
    ArrowUp: '\x1b[A', ArrowDown: '\x1b[B', ArrowRight: '\x1b[C', ArrowLeft: '\x1b[D',
    Home: '\x1b[H', End: '\x1b[F',
  };

  function keyBytes(event) {
    if (event.metaKey || event.altKey) return null;
    if (event.ctrlKey) {
      return /^[a-zA-Z]$/.test(event.key) ? String.fromCharCode(event.key.toUpperCase().charCodeAt(0) & 31) : null;
    }
    if (Named[event.key]) return Named[event.key];
    return event.key.length === 1 ? event.key : null;
  }

  const Controls = 'button, input, select, textarea, a[href], label, summary, [contenteditable]';

  function inTerminal(node) {
    return term && term.element.contains(node);
  }

  function isControl(node) {
    return node instanceof Element && node.closest(Controls) !== null && !inTerminal(node);
  }

  // The on-screen keys: what each types, and its label.
  const ScreenKeys = [
    ['4', '4 ←'], ['6', '6 →'], ['8', '8 ↑'], ['2', '2 ↓'], ['5', '5 ■'], ['+', '+'], ['-', '−'],
    ['s', 's'], ['l', 'l'], ['e', 'e'], null,
    ['0', '0'], ['1', '1'], ['2', '2'], ['3', '3'], ['4', '4'], ['5', '5'], ['6', '6'], ['7', '7'],
    ['8', '8'], ['9', '9'], ['.', '.'], ['-', '−'], ['E', 'E'], ['\x7f', '⌫'], ['\r', 'Enter'],
  ];
  const KeyNames = { '\x7f': 'Rücktaste', '\r': 'Eingabetaste', '-': 'Minus', '+': 'Plus' };

  // The editor's keys, then the dialogue's (keysInUse picks the group shown).
  function buildKeys() {
    const Groups = ['editor', 'numbers'];
    let group = document.createElement('div');
    group.dataset.group = Groups[0];
    for (const entry of ScreenKeys) {
      if (entry === null) {
        keysRow.append(group);
        group = document.createElement('div');
        group.dataset.group = Groups[1];
        continue;
      }
      const [bytes, label] = entry;
      const key = document.createElement('button');
      key.type = 'button';
      key.tabIndex = -1;
      key.textContent = label;
      key.dataset.bytes = bytes;
      if (KeyNames[bytes]) key.setAttribute('aria-label', KeyNames[bytes]);
      if (bytes === '\r') key.className = 'enter';
      group.append(key);
    }
    keysRow.append(group);
    const press = (key) => {
      allowSound();
      if (current) current.type(encoder.encode(key.dataset.bytes));
    };
    // Typed on the press, and the press keeps the focus where it is: the
    // terminal keeps it, and no system keyboard opens.
    keysRow.addEventListener('pointerdown', (event) => {
      const key = event.target.closest('button');
      event.preventDefault();
      if (key) press(key);
    });
    keysRow.addEventListener('mousedown', (event) => event.preventDefault());
    // A click without a pointer (a screen reader's) types too.
    keysRow.addEventListener('click', (event) => {
      const key = event.target.closest('button');
      if (key && event.detail === 0) press(key);
    });
  }

  function setProjector(on) {
    root.classList.toggle('projector', on);
    projector.setAttribute('aria-pressed', String(on));
    musternetz.projector = on;
    fit(true);
  }

  function setScreenKeys(on) {
    keysRow.hidden = !on;
    showKeys.setAttribute('aria-pressed', String(on));
    // With keys of its own the page needs no system keyboard.
    term.textarea.setAttribute('inputmode', on ? 'none' : 'text');
    fit();
  }

  function listen() {
    // A press anywhere but on a control gives the keyboard to the terminal.
    document.addEventListener('mousedown', (event) => {
      allowSound();
      if (inTerminal(event.target) || isControl(event.target) || keysRow.contains(event.target)) return;
      event.preventDefault();
      term.focus();
    });
    // A key pressed while no control has the focus goes to the program.
    document.addEventListener('keydown', (event) => {
      allowSound();
      if (event.defaultPrevented || inTerminal(event.target) || isControl(event.target)) return;
      if (event.key === 'Tab') return;
      const bytes = keyBytes(event);
      if (bytes === null) return;
      event.preventDefault();
      term.focus();
      if (current) current.type(encoder.encode(bytes));
    });
    // Tab leaves the terminal for the page's controls (the program has no
    // use for it); Shift-Tab from the first control comes back.
    term.attachCustomKeyEventHandler((event) => event.key !== 'Tab');

    restart.addEventListener('click', () => { start(); });
    slowSeconds.addEventListener('change', () => {
      slowSeconds.value = String(Math.min(MaxSlowSeconds, Math.max(1, Math.round(Number(slowSeconds.value)) || DefaultSlowSeconds)));
    });
    showKeys.addEventListener('click', () => {
      setScreenKeys(keysRow.hidden);
      term.focus();
    });
    // Vollbild: the screen's whole area where the browser grants it (the
    // window's otherwise), with fonts and controls in proportion to it.
    // Leaving the full screen (Esc) leaves it too.
    projector.addEventListener('click', () => {
      const on = !projectorOn();
      setProjector(on);
      if (on && !document.fullscreenElement && root.requestFullscreen) {
        root.requestFullscreen().catch(() => {});
      } else if (!on && document.fullscreenElement && document.exitFullscreen) {
        document.exitFullscreen().catch(() => {});
      }
      term.focus();
    });
    let fullScreen = false;
    document.addEventListener('fullscreenchange', () => {
      if (document.fullscreenElement) {
        fullScreen = true;
      } else if (fullScreen) {
        fullScreen = false;
        if (projectorOn()) setProjector(false);
      }
      fitSoon();
    });
    reader.addEventListener('click', () => {
      const on = !term.options.screenReaderMode;
      term.options.screenReaderMode = on;
      reader.setAttribute('aria-pressed', String(on));
      term.focus();
    });
    window.addEventListener('hashchange', () => {
      if (!window.location.hash) return;  // the fragment taken away (takeFragment)
      takeFragment();
      start();
    });
    window.addEventListener('resize', fitSoon);
    // What else changes the page's height (a line that wraps, controls that
    // come and go) refits it.
    new ResizeObserver(fitSoon).observe(document.body);
    term.onWriteParsed(fitSoon);
    term.onRender(({ start, end }) => { if (joining) markJoined(start, end); });

    // An error nobody caught ends the run with a line that says so: a crash
    // of the program's WebAssembly, or of the page's script.
    // (A resize observer's loop is the browser's notice, not an error.)
    const ended = (error, message) => {
      if (musternetz.state !== 'running') return;
      const crashed = typeof WebAssembly === 'object' && error instanceof WebAssembly.RuntimeError;
      const what = String(message).replace(/\.$/, '');
      fail(crashed ? `Das Programm ist abgestürzt (${what}). ${Remedy.again}`
        : `Ein Fehler hat den Lauf beendet: ${what}. Abhilfe: Neu starten.`);
    };
    window.addEventListener('error', (event) => {
      if (/ResizeObserver loop/.test(event.message || '')) return;
      ended(event.error, event.message);
    });
    window.addEventListener('unhandledrejection', (event) => {
      const reason = event.reason && event.reason.message ? event.reason.message : String(event.reason);
      ended(event.reason, reason);
    });
  }

  // Each link sets the slow motion as it says: off for 0, the page's
  // default (off) where it says nothing.
  function takeSlowMotion() {
    const seconds = fragment.slowSeconds;
    slow.checked = seconds !== null && seconds > 0;
    slowSeconds.value = String(slow.checked ? seconds : DefaultSlowSeconds);
  }

  // ---- Opening the page ----------------------------------------------------

  async function open() {
    // Until the program runs nothing can: the controls stay disabled.
    status.textContent = 'Musternetz lädt …';
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.compile !== 'function') {
      musternetz.state = 'failed';
      say(withoutWebAssembly());
      return;
    }
    try {
      await loadScript('xterm.js', 'Terminal');
      await loadScript('musternetz.js', 'createMusternetz');
      await loadScript('lesson.js', 'musternetzLesson');
      await loadWasm();
      await readProgramFacts();
      readPalette();
    } catch (error) {
      musternetz.state = 'failed';
      const why = error instanceof LoadFailure ? error.message : `${error.message}. ${Remedy.broken}`;
      const opened = window.location.protocol === 'file:' ? fromFile() : null;
      say(opened || `Die Seite ließ sich nicht laden: ${why}`);
      return;
    }
    try {
      await document.fonts.load(`16px ${FontFamily}`);
    } catch (e) {
      // The fallback monospace font is used.
    }
    // xterm.js's words for a screen reader, in German.
    Terminal.strings.promptLabel = 'Eingabe an Musternetz';
    Terminal.strings.tooMuchOutput = 'Zu viel Ausgabe zum Vorlesen; die Zeilen einzeln ansteuern.';
    term = new Terminal({
      cols: Columns,
      rows: Rows,
      fontFamily: FontFamily,
      fontSize: 16,
      theme: terminalTheme(),
      customGlyphs: true,
      scrollback: 0,
      cursorBlink: false,
    });
    window.term = term;
    slowSeconds.max = String(MaxSlowSeconds);
    if (slowSeconds.value === '') slowSeconds.value = String(DefaultSlowSeconds);
    term.open(document.getElementById('terminal'));
    term.onData((data) => { if (current) current.type(encoder.encode(data)); });
    term.onBell(bell);
    buildKeys();
    listen();
    lesson = window.musternetzLesson({
      term,
      facts: () => factsProgram,
      program: () => (current ? current.program : null),
      waitingForKey: () => current !== null && current.atRest && current.typedBytes === 0,
      type: (bytes) => { if (current) current.type(bytes); },
      slowSeconds: slowMotionSeconds,
      say,
      fit,
      focus: () => term.focus(),
    });
    const touch = window.matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;
    setScreenKeys(touch);
    takeFragment();
    controls.disabled = false;
    await start();
  }

  open();
})();
