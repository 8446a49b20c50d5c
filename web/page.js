// The page around the browser build: the terminal (xterm.js), the plot
// canvas, the bells, the line under the terminal, and the keys of the
// address's fragment. The program reaches all of it as Module.page (its
// device: console/browser_device.cpp; its canvas: display/canvas.cpp).
'use strict';

(() => {
  const Columns = 80;
  const Rows = 25;
  const FontFamily = '"Musternetz Mono", monospace';
  // More than this many characters of #keys=... are not typed.
  const MaxFragment = 64 * 1024;
  const BellSeconds = 0.12;
  const BellGapSeconds = 0.1;

  const screen = document.getElementById('screen');
  const plot = document.getElementById('plot');
  const status = document.getElementById('status');
  const context = plot.getContext('2d', { alpha: false });

  // The VGA palette as the terminal's 16 colours (in ANSI order: red is 1,
  // blue is 4), on a black background.
  const theme = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa', cursorAccent: '#000000',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };

  // What the page did, for anyone looking from the developer tools.
  const musternetz = { state: 'loading', bells: 0, flashing: 0 };
  window.musternetz = musternetz;

  // ---- The font size: 80 x 25 cells fit the page -------------------------

  function fittingFontSize() {
    const probe = document.createElement('canvas').getContext('2d');
    probe.font = `100px ${FontFamily}`;
    const metrics = probe.measureText('W');
    const cellWidth = metrics.width / 100;
    const cellHeight = (metrics.fontBoundingBoxAscent + metrics.fontBoundingBoxDescent) / 100 || 1.2;
    const byWidth = (window.innerWidth * 0.98) / (Columns * cellWidth);
    const byHeight = (window.innerHeight * 0.9 - 40) / (Rows * cellHeight);
    return Math.max(6, Math.floor(Math.min(byWidth, byHeight)));
  }

  // ---- The keys of the address: #keys=<percent-encoded bytes> ------------

  // { bytes } to type ahead, { error } for a line under the terminal, or {}
  // when the address has no keys.
  function fragmentKeys(hash) {
    if (!hash.startsWith('#keys=')) return {};
    const text = hash.slice('#keys='.length);
    if (text.length > MaxFragment) {
      return { error: 'Die Tasten in der Adresse (#keys=…) sind länger als 64 KB und wurden nicht getippt.' };
    }
    if (!/^(?:%[0-9A-Fa-f]{2}|[\x21-\x24\x26-\x7e])*$/.test(text)) {
      return { error: 'Die Tasten in der Adresse (#keys=…) sind nicht prozentkodiert und wurden nicht getippt.' };
    }
    const bytes = [];
    for (let i = 0; i < text.length; ++i) {
      if (text[i] === '%') {
        bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
        i += 2;
      } else {
        bytes.push(text.charCodeAt(i));
      }
    }
    return { bytes: Uint8Array.from(bytes) };
  }

  // ---- Keys typed, waiting for the program --------------------------------

  let typed = [];  // byte arrays, oldest first
  let wake = null; // resolves the program's wait
  const encoder = new TextEncoder();

  function type(bytes) {
    if (bytes.length === 0) return;
    typed.push(bytes);
    if (wake) wake();
  }

  // Up to `capacity` bytes of what was typed, taken from the queue.
  function take(capacity) {
    const out = new Uint8Array(Math.min(capacity, typed.reduce((n, b) => n + b.length, 0)));
    let filled = 0;
    while (filled < out.length) {
      const first = typed[0];
      const n = Math.min(first.length, out.length - filled);
      out.set(first.subarray(0, n), filled);
      filled += n;
      if (n === first.length) typed.shift(); else typed[0] = first.subarray(n);
    }
    return out;
  }

  // Resolves when something is typed, or after timeoutMs (-1: never).
  function wait(timeoutMs) {
    return new Promise((resolve) => {
      if (typed.length > 0) { resolve(); return; }
      let timer = 0;
      wake = () => { wake = null; clearTimeout(timer); resolve(); };
      if (timeoutMs >= 0) timer = setTimeout(wake, timeoutMs);
    });
  }

  // ---- The browser's turn while the program runs ---------------------------

  // Resolves once the browser has run what was due when it was asked: a
  // frame to show, keys typed. A message the page posts to itself comes
  // back after those, and at once after them, where a timer would wait at
  // least 4 ms.
  const turns = new MessageChannel();
  const turnsDue = [];
  turns.port1.onmessage = () => { turnsDue.shift()(); };

  function yieldTurn() {
    return new Promise((resolve) => {
      turnsDue.push(resolve);
      turns.port2.postMessage(0);
    });
  }

  // ---- The plot ------------------------------------------------------------

  // pixels: the canvas's RGBA pixels, 640 x 480, in the program's memory;
  // they are copied into the canvas at once.
  function showPlot(pixels) {
    context.putImageData(new ImageData(pixels, plot.width, plot.height), 0, 0);
    plot.hidden = false;
  }

  // Copies rows top..bottom, columns left..right (inclusive) of pixels.
  function drawPlot(pixels, top, bottom, left, right) {
    context.putImageData(new ImageData(pixels, plot.width, plot.height), 0, 0,
      left, top, right - left + 1, bottom - top + 1);
  }

  function hidePlot() {
    plot.hidden = true;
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
      audio.resume();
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

  // ---- The line under the terminal ----------------------------------------

  function say(text, offerRestart) {
    status.textContent = text;
    if (offerRestart) {
      const again = document.createElement('button');
      again.type = 'button';
      again.textContent = 'Neu starten';
      again.addEventListener('click', () => { run(); });
      status.append(again);
    }
  }

  // ---- A run of the program ----------------------------------------------

  let term = null;
  let typeAhead = null;

  const page = {
    write: (bytes) => term.write(bytes),
    take,
    wait,
    ended: () => {
      musternetz.state = 'ended';
      say('Der Lauf ist beendet.', true);
    },
    showPlot,
    drawPlot,
    hidePlot,
    yieldTurn,
  };

  async function run() {
    say('');
    hidePlot();
    term.reset();
    term.focus();
    typed = [];
    if (typeAhead) type(typeAhead.slice());
    musternetz.state = 'running';
    try {
      const program = await createMusternetz({
        page,
        onAbort: () => {
          musternetz.state = 'failed';
          say('Das Programm ist abgebrochen.', true);
        },
      });
      program.callMain([]);
    } catch (error) {
      musternetz.state = 'failed';
      console.error(error);
      say('Das Programm ließ sich nicht laden: die Seite muss von einem Webserver kommen '
        + '(zum Beispiel make serve), nicht aus einer Datei.', false);
    }
  }

  async function open() {
    try {
      await document.fonts.load(`16px ${FontFamily}`);
    } catch (e) {
      // The fallback monospace font is used.
    }
    term = new Terminal({
      cols: Columns,
      rows: Rows,
      fontFamily: FontFamily,
      fontSize: fittingFontSize(),
      theme,
      customGlyphs: true,
      scrollback: 0,
      cursorBlink: false,
    });
    window.term = term;
    term.open(document.getElementById('terminal'));
    term.onData((data) => type(encoder.encode(data)));
    term.onBell(bell);
    window.addEventListener('resize', () => { term.options.fontSize = fittingFontSize(); });
    document.addEventListener('keydown', allowSound, true);
    // A click on the plot gives the keyboard focus back to the terminal.
    plot.addEventListener('mousedown', (event) => {
      event.preventDefault();
      allowSound();
      term.focus();
    });

    const keys = fragmentKeys(window.location.hash);
    typeAhead = keys.bytes || null;
    await run();
    if (keys.error) say(keys.error, false);
  }

  open();
})();
