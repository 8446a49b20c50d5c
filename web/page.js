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
  // The screen fits at least this many columns, and its font is never
  // larger than MaxFont px nor smaller than MinFont px.
  const MinColumns = 40;
  const MinFont = 5;
  const MaxFont = 40;
  // Below this font size a phone held upright is asked to be turned.
  const TurnBelowFont = 9;

  const screen = document.getElementById('screen');
  const plot = document.getElementById('plot');
  const legend = document.getElementById('legend');
  const keysRow = document.getElementById('keys');
  const status = document.getElementById('status');
  const turnHint = document.getElementById('turn');
  const controls = document.getElementById('controls');
  const slow = document.getElementById('slow');
  const slowSeconds = document.getElementById('slow-seconds');
  const showKeys = document.getElementById('show-keys');
  const reader = document.getElementById('reader');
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

  function say(text) {
    status.removeAttribute('aria-busy');
    status.textContent = text;
  }

  // ---- Loading the page's files, each failure named ------------------------

  // Opened from disk, the page cannot fetch its WebAssembly.
  const FromFile = 'Die Seite ist als Datei geöffnet: Browser führen WebAssembly nur von einem '
    + 'Webserver aus (zum Beispiel make serve).';

  // Why url could not be had, in words, from a second look at it.
  async function whyNotLoaded(url, expected) {
    let response;
    try {
      response = await fetch(url, { cache: 'no-store' });
    } catch (error) {
      return `nicht erreichbar (${error.message})`;
    }
    if (!response.ok) {
      return response.status === 404 ? 'fehlt (404)' : `nicht geladen (HTTP ${response.status})`;
    }
    return expected;
  }

  function loadScript(url, global) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = url;
      script.onload = () => {
        if (typeof window[global] === 'undefined') {
          reject(new Error(`${url} ist nicht das Skript, das die Seite braucht`));
        } else {
          resolve();
        }
      };
      script.onerror = () => {
        whyNotLoaded(url, 'ist kein Skript').then((why) => reject(new Error(`${url} ${why}`)));
      };
      document.head.append(script);
    });
  }

  // The program's WebAssembly, fetched once for every run.
  let wasmBinary = null;
  async function loadWasm() {
    const url = 'musternetz.wasm';
    let bytes;
    try {
      const response = await fetch(url);
      if (!response.ok) throw new Error();
      bytes = new Uint8Array(await response.arrayBuffer());
    } catch (error) {
      throw new Error(`${url} ${await whyNotLoaded(url, 'ließ sich nicht lesen')}`);
    }
    const magic = [0, 0x61, 0x73, 0x6d];
    if (bytes.length < 8 || magic.some((b, i) => bytes[i] !== b)) {
      throw new Error(`${url} ist kein WebAssembly`);
    }
    wasmBinary = bytes;
  }

  // What the page takes from the program, from a module made for that alone
  // (kept for the lesson's questions that need no run).
  let factsProgram = null;
  async function readProgramFacts() {
    const program = await createMusternetz({ wasmBinary });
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
    if (Object.keys(lessonParts).length > 0) lesson.readLesson(lessonParts, result);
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
      showPlot: (pixels) => { if (live()) showPlot(pixels); },
      drawPlot: (pixels, top, bottom, left, right) => {
        if (live()) drawPlot(pixels, top, bottom, left, right);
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
      program = await createMusternetz({
        page: run.page,
        wasmBinary,
        printErr: (line) => { run.stderr += `${line}\n`; console.warn(line); },
        onAbort: (what) => {
          if (run === current) fail(`Das Programm ist abgebrochen (${what}).`);
        },
      });
    } catch (error) {
      if (run === current) fail(`Das Programm ließ sich nicht starten: ${error.message}`);
      return;
    }
    if (run !== current) return;
    run.program = program;
    const exitStatus = program.callMain(args);
    // A program that refuses its arguments ends at once, without a run.
    if (run === current && musternetz.state === 'running' && run.stderr !== '') {
      fail(`Das Programm lief nicht (Status ${exitStatus}): ${run.stderr.trim()}`);
    }
  }

  // ---- The plot and its legend -----------------------------------------------

  // pixels: the canvas's RGBA pixels, 640 x 480, in the program's memory;
  // they are copied into the canvas at once.
  function showPlot(pixels) {
    context.putImageData(new ImageData(pixels, plot.width, plot.height), 0, 0);
    plot.hidden = false;
    legend.hidden = legend.childElementCount === 0;
    // Over the plot only Enter is of use: the picture gets the room.
    keysRow.classList.add('plotting');
    fit();
  }

  // Copies rows top..bottom, columns left..right (inclusive) of pixels.
  function drawPlot(pixels, top, bottom, left, right) {
    context.putImageData(new ImageData(pixels, plot.width, plot.height), 0, 0,
      left, top, right - left + 1, bottom - top + 1);
  }

  function hidePlot() {
    plot.hidden = true;
    legend.hidden = true;
    keysRow.classList.remove('plotting');
    legend.replaceChildren();
    atWait(false);
    fit();
  }

  // Which strip is which pattern and which colour which output unit: the
  // strip of pattern p runs from row (470 p - 460) / patterns to row
  // 470 p / patterns of the 480.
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
      item.style.color = Vga[k];
      item.append(swatch, `Output-Unit ${k} `, name);
      colours.append(item);
    }
    const note = document.createElement('p');
    note.textContent = 'Oben im Streifen 1, unten 0; die waagrechte Linie ist das Ziel.';
    const key = document.createElement('div');
    key.append(colours, note);
    legend.append(strips, key);
    legend.hidden = plot.hidden;
    plot.setAttribute('aria-label', `Lernverlauf: ${patterns} Streifen, einer für jedes Muster `
      + `(oben Muster 1); darin für jede der ${units} Output-Units ihre Antwort und ihr Ziel in `
      + 'ihrer Farbe, eine Spalte je Protokoll-Epoche.');
    fit();
  }

  // While training runs, the line under the terminal counts the epochs done
  // (at the program's turns, about 30 a second), so that a long run whose
  // plot is complete is not taken for a page that hangs. Screen readers hear
  // only the line at its end: the count is busy meanwhile.
  const TrainingPrefix = 'Training läuft: Epoche ';
  function showProgress(epoch, lastEpoch) {
    if (musternetz.atWait) return;
    musternetz.epoch = epoch;
    say(`${TrainingPrefix}${epoch + 1} von ${lastEpoch + 1}`);
    status.setAttribute('aria-busy', 'true');
  }

  // At the wait after training the line under the terminal says what to do.
  function atWait(waiting) {
    if (waiting === musternetz.atWait) return;
    musternetz.atWait = waiting;
    if (waiting) {
      say('Training beendet; weiter mit Enter.');
    } else if (status.textContent === 'Training beendet; weiter mit Enter.'
      || status.textContent.startsWith(TrainingPrefix)) {
      say('');
    }
  }

  // ---- The font: the screen that is shown fits the page ---------------------

  // The columns and rows the terminal's current screen uses.
  function usedCells() {
    const buffer = term.buffer.active;
    let columns = buffer.cursorX + 1;
    let rows = buffer.cursorY + 1;
    for (let y = 0; y < Rows; ++y) {
      const line = buffer.getLine(buffer.baseY + y);
      const width = line ? line.translateToString(true).trimEnd().length : 0;
      if (width > 0) {
        columns = Math.max(columns, width);
        rows = Math.max(rows, y + 1);
      }
    }
    return { columns: Math.min(Columns, Math.max(MinColumns, columns)), rows: Math.min(Rows, rows) };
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

  let fitting = false;
  function fit() {
    if (!term || fitting) return;
    fitting = true;
    try {
      const plotShown = !plot.hidden;
      const cells = plotShown ? { columns: Columns, rows: Rows } : usedCells();
      const landscape = window.innerWidth > window.innerHeight;
      for (let round = 0; round < 3; ++round) {
        const chrome = keysRow.offsetHeight + status.offsetHeight + controls.offsetHeight
          + (turnHint.hidden ? 0 : turnHint.offsetHeight) + 48;
        const legendRoom = plotShown && !legend.hidden
          ? (landscape ? { width: legend.offsetWidth + 16, height: 0 } : { width: 0, height: legend.offsetHeight + 8 })
          : { width: 0, height: 0 };
        const width = window.innerWidth * 0.98 - legendRoom.width;
        const height = window.innerHeight - chrome - legendRoom.height;
        if (plotShown) {
          // The canvas as large as the room allows, the terminal under it.
          const w = Math.max(160, Math.floor(Math.min(width, (height * 4) / 3)));
          const h = Math.floor((w * 3) / 4);
          screen.style.width = `${w}px`;
          screen.style.height = `${h}px`;
          legend.classList.toggle('beside', landscape);
          legend.style.setProperty('--plot-height', `${h}px`);
          break;
        }
        const size = term.options.fontSize;
        const cell = cellSize();
        const byWidth = (width * size) / (cells.columns * cell.width);
        const byHeight = (height * size) / (cells.rows * cell.height);
        const font = Math.max(MinFont, Math.min(MaxFont, Math.floor(Math.min(byWidth, byHeight))));
        if (font !== size) term.options.fontSize = font;
        const shown = cellSize();
        screen.style.width = `${Math.ceil(cells.columns * shown.width)}px`;
        screen.style.height = `${Math.ceil(cells.rows * shown.height)}px`;
        document.documentElement.style.setProperty('--font', `${font}px`);
        joinRows(font, shown.height);
        musternetz.fontSize = font;
        turnHint.hidden = !(font < TurnBelowFont && !landscape);
        if (font === size) break;
      }
      snapScreen();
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

  function buildKeys() {
    let group = document.createElement('div');
    for (const entry of ScreenKeys) {
      if (entry === null) {
        keysRow.append(group);
        group = document.createElement('div');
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
    term.onWriteParsed(fitSoon);
    term.onRender(({ start, end }) => { if (joining) markJoined(start, end); });

    // An error nobody caught ends the run with a line that says so.
    // (A resize observer's loop is the browser's notice, not an error.)
    window.addEventListener('error', (event) => {
      if (/ResizeObserver loop/.test(event.message || '')) return;
      if (musternetz.state === 'running') fail(`Ein Fehler hat den Lauf beendet: ${event.message}`);
    });
    window.addEventListener('unhandledrejection', (event) => {
      const reason = event.reason && event.reason.message ? event.reason.message : String(event.reason);
      if (musternetz.state === 'running') fail(`Ein Fehler hat den Lauf beendet: ${reason}`);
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
    try {
      await loadScript('xterm.js', 'Terminal');
      await loadScript('musternetz.js', 'createMusternetz');
      await loadScript('lesson.js', 'musternetzLesson');
      await loadWasm();
      await readProgramFacts();
    } catch (error) {
      musternetz.state = 'failed';
      say(window.location.protocol === 'file:' ? FromFile : `Die Seite ließ sich nicht laden: ${error.message}.`);
      return;
    }
    try {
      await document.fonts.load(`16px ${FontFamily}`);
    } catch (e) {
      // The fallback monospace font is used.
    }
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
    await start();
  }

  open();
})();
