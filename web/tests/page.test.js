// The page in headless Chromium and in Firefox ESR, typed into as a user
// would, against the native program's run of the same keys: its terminal
// bytes and its framebuffer (native_run). Environment: MN_WEB_SITE (the
// page's folder), MN_NATIVE_RUN (the native helper), MN_MUSTERNETZ (the
// native program, asked whether it knows --zeitlupe), MN_SCREENSHOT (where
// the picture of the page at the wait goes, for the README), MN_SHOTS (a
// folder for the pictures of phones and of the editor, when given); the
// browsers: see browsers.js.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, test, before, after } = require('node:test');
const { serve } = require('../serve.js');
const { available } = require('./browsers.js');

const Site = process.env.MN_WEB_SITE;
const NativeRun = process.env.MN_NATIVE_RUN;
const Screenshot = process.env.MN_SCREENSHOT;
const Shots = process.env.MN_SHOTS;

// The README's example: the dialogue, training, Enter at the wait, every
// letter sent to the trained network, the end.
const Dialogue = ['4', '5', '8', '4', '6', '600', '1', '0.5'];
const TrainedKeys = 's+s+s+s+';
const AllKeys = Dialogue.map((a) => a + '\r').join('') + 'e' + '\r' + TrainedKeys + 'e';
const DialogueFragment = Dialogue.map((a) => `${a}%0D`).join('');

// The editor's first drawing as the README shows it.
const FirstEditor = [
  "Tastatur: 4, 6, 8, 2, 5; 'e' zum Beenden, '+ -' zum Musterwechseln,",
  "--------- 's' 'sendet' Muster zum Netz, 'l' löscht gesamtes Muster.",
  '',
  'Muster-Nr.: 1',
  '',
  '╔═════╗',
  '║₧    ║',
  '║  █  ║',
  '║ █ █ ║',
  '║█   █║',
  '║█████║',
  '║█   █║',
  '║█   █║',
  '║█   █║',
  '╚═════╝',
  ' ---> ■___',
];

// What the plot's start writes on the terminal under the canvas (the
// native program on a pipe shows no picture, so it writes nothing there).
const PlotScreen = '\x1b[0m\x1b[2J\x1b[25;1H';

// The VGA default palette, RGB.
const Vga = [
  [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170],
  [170, 85, 0], [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255],
  [255, 85, 85], [255, 85, 255], [255, 255, 85], [255, 255, 255],
];

const NotEncoded = 'Die Tasten in der Adresse (#keys=…) sind nicht prozentkodiert und wurden nicht getippt.';
const TooLong = 'Die Tasten in der Adresse (#keys=…) sind länger als 64 KB und wurden nicht getippt.';

// What the line under the terminal says to do about a file that failed.
const Missing = 'Abhilfe: den ganzen Ordner build-web/ (make web) auf den Webserver kopieren.';
const Broken = 'Abhilfe: die Seite neu laden; hilft das nicht, den Ordner build-web/ neu auf den Webserver kopieren.';
const NotLoaded = 'Die Seite ließ sich nicht laden: ';

let server;
let origin;
let native;  // { bytes, frame } of the native run
// Sites with one file missing or broken: { name: { origin, dir } }.
const brokenSites = {};
const brokenServers = [];
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'musternetz-page-'));
const wasmBytes = () => fs.readFileSync(path.join(Site, 'musternetz.wasm'));

// A copy of the page's folder with file replaced by content (null: left
// out), served; any compressed copy of the file beside it goes too.
async function brokenSite(file, content) {
  const dir = path.join(scratch, `${brokenServers.length}-${file}`);
  fs.cpSync(Site, dir, { recursive: true });
  for (const copy of ['.gz', '.br']) fs.rmSync(path.join(dir, file + copy), { force: true });
  if (content === null) fs.rmSync(path.join(dir, file)); else fs.writeFileSync(path.join(dir, file), content);
  const s = await serve(dir, 0);
  brokenServers.push(s);
  return { origin: `http://127.0.0.1:${s.address().port}`, dir };
}

const half = (file) => { const bytes = fs.readFileSync(path.join(Site, file)); return bytes.subarray(0, bytes.length >> 1); };

before(async () => {
  assert.ok(Site && fs.existsSync(path.join(Site, 'index.html')), 'the page is built (make web)');
  const frameFile = path.join(scratch, 'framebuffer');
  const bytes = execFileSync(NativeRun, [frameFile], { input: AllKeys });
  native = { bytes, frame: fs.readFileSync(frameFile) };
  server = await serve(Site, 0);
  origin = `http://127.0.0.1:${server.address().port}`;
  brokenSites.wasmMissing = await brokenSite('musternetz.wasm', null);
  brokenSites.wasmNotWasm = await brokenSite('musternetz.wasm', '<html>not here</html>\n');
  brokenSites.wasmTruncated = await brokenSite('musternetz.wasm', half('musternetz.wasm'));
  brokenSites.scriptMissing = await brokenSite('musternetz.js', null);
  brokenSites.scriptTruncated = await brokenSite('musternetz.js', half('musternetz.js'));
  brokenSites.xtermMissing = await brokenSite('xterm.js', null);
  brokenSites.pageMissing = await brokenSite('page.js', null);
  brokenSites.pageTruncated = await brokenSite('page.js', half('page.js'));
  brokenSites.lessonMissing = await brokenSite('lesson.js', null);
});

after(() => {
  if (server) server.close();
  for (const s of brokenServers) s.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

// Records every byte the program writes to the terminal, every bell the
// terminal rings and the most bytes ever waiting in the terminal.
function recorder() {
  window.recorded = { bytes: [], bells: 0, drawn: [] };
  let kept;
  Object.defineProperty(window, 'term', {
    configurable: true,
    get: () => kept,
    set: (term) => {
      kept = term;
      const write = term.write.bind(term);
      term.write = (data, callback) => {
        if (typeof data !== 'string') {
          for (let i = 0; i < data.length; i += 8192) window.recorded.bytes.push(...data.subarray(i, i + 8192));
        }
        write(data, callback);
      };
      term.onBell(() => { window.recorded.bells += 1; });
    },
  });
}

// The terminal's 25 rows, trailing blanks removed.
function screenRows(page) {
  return page.evaluate(() => {
    const buffer = window.term.buffer.active;
    const rows = [];
    for (let y = 0; y < window.term.rows; ++y) {
      rows.push(buffer.getLine(buffer.baseY + y).translateToString(true).trimEnd());
    }
    return rows;
  });
}

// Waits until row y of the terminal starts with text.
function rowStartsWith(page, y, text, timeout) {
  return page.waitFor(([row, start]) => {
    const buffer = window.term && window.term.buffer.active;
    return buffer && buffer.getLine(buffer.baseY + row).translateToString(true).startsWith(start);
  }, [y, text], timeout);
}

// Waits until everything typed was taken and everything written is shown.
function settled(page, timeout = 120000) {
  return page.waitFor(() => window.musternetz.queued === 0 && window.musternetz.writing === 0,
    null, timeout);
}

async function typeAnswer(page, answer) {
  await page.keyboard.type(answer);
  await page.keyboard.press('Enter');
}

function plotState(page) {
  return page.evaluate(() => {
    const plot = document.getElementById('plot');
    const cover = plot.getBoundingClientRect();
    const under = document.getElementById('screen').getBoundingClientRect();
    return {
      shown: !plot.hidden && getComputedStyle(plot).display !== 'none',
      covers: cover.left === under.left && cover.top === under.top
        && cover.width === under.width && cover.height === under.height,
      terminalDisplayed: getComputedStyle(document.querySelector('.xterm')).display !== 'none',
      focused: document.activeElement === window.term.textarea,
    };
  });
}

// The canvas as colour indices, row after row (255 for a colour that is not
// in the palette), mapped in the page and handed over as one string.
async function canvasIndices(page) {
  const text = await page.evaluate((palette) => {
    const plot = document.getElementById('plot');
    const rgba = plot.getContext('2d').getImageData(0, 0, plot.width, plot.height).data;
    const codes = new Map(palette.map(([r, g, b], i) => [(r << 16) | (g << 8) | b, i]));
    const indices = new Uint8Array(rgba.length / 4);
    for (let i = 0; i < indices.length; ++i) {
      const index = codes.get((rgba[4 * i] << 16) | (rgba[4 * i + 1] << 8) | rgba[4 * i + 2]);
      indices[i] = index === undefined ? 255 : index;
    }
    let out = '';
    for (let i = 0; i < indices.length; i += 8192) {
      out += String.fromCharCode(...indices.subarray(i, i + 8192));
    }
    return out;
  }, Vga);
  return Buffer.from(text, 'latin1');
}

// How lit the editor's frame is where its rows meet: the dimmest pixel row
// of its vertical lines within two pixels of the boundary between two rows,
// as a share of how lit they are within a row (1: no seam).
async function frameJoins(page) {
  await rowStartsWith(page, 14, '\u255a');
  await settled(page);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const picture = Buffer.from(await page.raw.screenshot()).toString('base64');
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const g = canvas.getContext('2d');
    g.drawImage(image, 0, 0);
    const cells = document.querySelector('.xterm-screen');
    const at = cells.getBoundingClientRect();
    const width = cells.offsetWidth / 80;
    const height = cells.offsetHeight / 25;
    // The red of the frame's colour, brightest across a cell at pixel row y.
    const red = (x, y) => {
      const rgba = g.getImageData(Math.floor(x), y, Math.ceil(width), 1).data;
      let most = 0;
      for (let i = 0; i < rgba.length; i += 4) most = Math.max(most, rgba[i]);
      return most;
    };
    let weakest = 1;
    for (const column of [0, 6]) {
      const x = at.left + column * width;
      const lit = red(x, Math.round(at.top + 9.5 * height));
      for (let y = 5; y < 14; ++y) {
        const edge = Math.round(at.top + (y + 1) * height);
        for (let r = edge - 2; r <= edge + 1; ++r) weakest = Math.min(weakest, red(x, r) / lit);
      }
    }
    return weakest;
  }, picture);
}

// The answers and targets that the plot's text names after training
// ("… Nach dem Training: Muster 1: Unit 1 0,97 (Ziel 1), Unit 2 0,02
// (Ziel 0); Muster 2: …."): [answer, target] for each unit, each pattern.
function resultOf(label) {
  const Lead = 'Nach dem Training: ';
  const number = (text) => (text === 'keine Zahl' ? NaN : Number(text.replace(',', '.')));
  return label.slice(label.indexOf(Lead) + Lead.length).replace(/\.$/, '').split('; ').map((pattern, p) => {
    const [, n, units] = pattern.match(/^Muster (\d+): (.*)$/);
    assert.equal(Number(n), p + 1);
    return units.split(', ').map((unit, k) => {
      const [, u, answer, target] = unit.match(/^Unit (\d+) (\d+(?:,\d\d)?|keine Zahl) \(Ziel (\d+(?:,\d\d)?)\)$/);
      assert.equal(Number(u), k + 1);
      return [number(answer), number(target)];
    });
  });
}

// The sizes the page is tried at: phones upright and across, tablets,
// laptops, a large screen; keys: with the on-screen keys; editor: the
// least font the editor is to have; plot: the least width of the plot at
// the wait (whole factors of 640 where there is the room).
const Sizes = [
  { name: 'phone upright', width: 390, height: 844, keys: true, plot: 370 },
  { name: 'small phone upright', width: 320, height: 568, keys: true },
  { name: 'phone across', width: 844, height: 390, keys: true, editor: 12 },
  { name: 'large phone across', width: 915, height: 412, keys: true, editor: 12 },
  { name: 'small phone across', width: 568, height: 320, keys: true, editor: 9 },
  { name: 'tablet upright', width: 768, height: 1024, keys: true, plot: 640 },
  { name: 'tablet across', width: 1024, height: 768, keys: true, plot: 640 },
  { name: 'laptop', width: 1024, height: 768, keys: false, plot: 640 },
  { name: 'wide laptop', width: 1366, height: 768, keys: false, plot: 640 },
  { name: 'desktop', width: 1920, height: 1080, keys: false, plot: 1280 },
  { name: 'projector', width: 2560, height: 1440, keys: false, plot: 1280 },
];
const sized = (name) => Sizes.find((size) => size.name === name);

// Lets the page take a few frames (a resize is fitted in the next).
function frames(page) {
  return page.evaluate(() => new Promise((done) => {
    let left = 3;
    const next = () => (--left === 0 ? done() : requestAnimationFrame(next));
    requestAnimationFrame(next);
  }));
}

// What is cut off or covered: the page scrolling, a box outside the
// window, a control or key over the terminal or legend, terminal text
// outside the part of the terminal shown.
function cutOff(page) {
  return page.evaluate(() => {
    const out = [];
    const width = window.innerWidth;
    const height = window.innerHeight;
    const page = document.documentElement;
    if (page.scrollWidth > width || page.scrollHeight > height) {
      out.push(`the page scrolls (${page.scrollWidth} x ${page.scrollHeight})`);
    }
    const name = (e) => e.id || `${e.tagName.toLowerCase()} „${e.textContent.trim().slice(0, 16)}“`;
    const at = (r) => [r.left, r.top, r.right, r.bottom].map(Math.round).join(' ');
    const shown = (e) => e.getClientRects().length > 0;
    const large = [...document.querySelectorAll('#screen, #legend, #insight')].filter(shown);
    const small = [...document.querySelectorAll('#status, #turn, button, input, label')].filter(shown);
    for (const e of [...large, ...small]) {
      const r = e.getBoundingClientRect();
      if (r.left < -0.5 || r.top < -0.5 || r.right > width + 0.5 || r.bottom > height + 0.5) {
        out.push(`${name(e)} outside the window (${at(r)})`);
      }
    }
    const over = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5
      && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
    for (const [i, big] of large.entries()) {
      const r = big.getBoundingClientRect();
      for (const e of [...large.slice(i + 1), ...small]) {
        if (!big.contains(e) && over(r, e.getBoundingClientRect())) out.push(`${name(e)} over ${big.id}`);
      }
    }
    if (document.getElementById('plot').hidden) {
      const buffer = window.term.buffer.active;
      let rows = 0;
      let columns = 0;
      for (let y = 0; y < window.term.rows; ++y) {
        const text = buffer.getLine(buffer.baseY + y).translateToString(true).trimEnd();
        if (text !== '') {
          rows = y + 1;
          columns = Math.max(columns, text.length);
        }
      }
      const cells = document.querySelector('.xterm-screen');
      const r = document.getElementById('screen').getBoundingClientRect();
      if (rows * (cells.offsetHeight / window.term.rows) > r.height + 0.5
        || columns * (cells.offsetWidth / window.term.cols) > r.width + 0.5) {
        out.push(`text of ${columns} x ${rows} cells cut off in ${Math.round(r.width)} x ${Math.round(r.height)} px`);
      }
    }
    return out;
  });
}

// The plot as the page shows it, from a picture of the page: its size in
// px and its pixels as palette indices, row after row (255: a colour not
// in the palette).
async function shownPlot(page) {
  const rect = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
  const png = await page.picture(rect);
  const { width, height, text } = await page.evaluate(async ([data, palette]) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const g = canvas.getContext('2d');
    g.drawImage(image, 0, 0);
    const rgba = g.getImageData(0, 0, image.width, image.height).data;
    const codes = new Map(palette.map(([r, gr, b], i) => [(r << 16) | (gr << 8) | b, i]));
    let out = '';
    for (let i = 0; i < rgba.length; i += 4) {
      const index = codes.get((rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]);
      out += String.fromCharCode(index === undefined ? 255 : index);
    }
    return { width: image.width, height: image.height, text: out };
  }, [png.toString('base64'), Vga]);
  return { rect, width, height, pixels: Buffer.from(text, 'latin1') };
}

// Where a plot shown smaller than 640 x 480 is not the exact one pooled:
// each pixel of the exact picture falls into the shown pixel
// floor(x * width / 640), floor(y * height / 480), which is to be lit in
// one of the colours lit there, and dark where nothing is lit.
function poolingFaults(frame, shown) {
  const { width, height, pixels } = shown;
  const lit = new Uint32Array(width * height); // the colours lit in each block, as bits
  for (let y = 0; y < 480; ++y) {
    for (let x = 0; x < 640; ++x) {
      const c = frame[y * 640 + x] & 15;
      if (c !== 0) lit[Math.floor((y * height) / 480) * width + Math.floor((x * width) / 640)] |= 1 << c;
    }
  }
  const faults = [];
  for (let i = 0; i < width * height; ++i) {
    const s = pixels[i];
    if (s === 255 || (lit[i] === 0 ? s !== 0 : (lit[i] & (1 << s)) === 0)) {
      faults.push(`x ${i % width}, y ${Math.floor(i / width)}: ${s}`);
    }
  }
  return faults;
}

// Where a plot shown at factor times 640 x 480 is not the exact one with
// each pixel a factor x factor square.
function scalingFaults(frame, shown, factor) {
  const { width, height, pixels } = shown;
  if (width !== 640 * factor || height !== 480 * factor) return [`${width} x ${height} px`];
  const faults = [];
  for (let i = 0; i < width * height; ++i) {
    const x = i % width;
    const y = Math.floor(i / width);
    if (pixels[i] !== frame[Math.floor(y / factor) * 640 + Math.floor(x / factor)]) faults.push(`x ${x}, y ${y}`);
  }
  return faults;
}

// The rows of the exact picture that hold a target line: one colour
// across most of the 601 columns.
function targetRows(frame) {
  const rows = [];
  for (let y = 0; y < 480; ++y) {
    const counts = new Array(16).fill(0);
    for (let x = 0; x < 640; ++x) counts[frame[y * 640 + x] & 15] += 1;
    if (counts.slice(1).some((n) => n >= 550)) rows.push(y);
  }
  return rows;
}

function shot(name) {
  return Shots ? path.join(Shots, name) : null;
}

// Waits until row y of the terminal is text (trailing blanks aside).
function rowIs(page, y, text, timeout) {
  return page.waitFor(([row, want]) => {
    const buffer = window.term && window.term.buffer.active;
    return buffer && buffer.getLine(buffer.baseY + row).translateToString(true).trimEnd() === want;
  }, [y, text], timeout);
}

// The middle of the terminal's cell at row, column (from 0), in the page's
// pixels.
function cellCentre(page, row, column) {
  return page.evaluate(([r, c]) => {
    const at = document.querySelector('.xterm-screen').getBoundingClientRect();
    return [at.left + ((c + 0.5) * at.width) / 80, at.top + ((r + 0.5) * at.height) / 25];
  }, [row, column]);
}

// A mouse stroke from cell to cell through each of `cells` ([row, column]).
async function stroke(page, cells) {
  const mouse = page.raw.mouse;
  await mouse.move(...await cellCentre(page, ...cells[0]));
  await mouse.down();
  for (const cell of cells.slice(1)) await mouse.move(...await cellCentre(page, ...cell), { steps: 12 });
  await mouse.up();
}

// The same stroke by a finger (a touch page): through the DevTools protocol
// in Chromium, WebDriver BiDi's touch actions in Firefox.
async function touchStroke(page, cells) {
  const points = [];
  for (const [i, cell] of cells.entries()) {
    const [x, y] = await cellCentre(page, ...cell);
    if (i === 0) {
      points.push([x, y]);
      continue;
    }
    const [fromX, fromY] = points.at(-1);
    for (let k = 1; k <= 12; ++k) points.push([fromX + ((x - fromX) * k) / 12, fromY + ((y - fromY) * k) / 12]);
  }
  if (page.kind === 'playwright') {
    const cdp = await page.raw.context().newCDPSession(page.raw);
    const touch = (type, [x, y]) => cdp.send('Input.dispatchTouchEvent',
      { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
    await touch('touchStart', points[0]);
    for (const point of points.slice(1)) await touch('touchMove', point);
    await touch('touchEnd', points.at(-1));
    await cdp.detach();
  } else {
    const touchscreen = page.raw.touchscreen;
    await touchscreen.touchStart(...points[0]);
    for (const point of points.slice(1)) await touchscreen.touchMove(...point);
    await touchscreen.touchEnd();
  }
}

// What the page's steering buttons and the slow motion they show are.
function steering(page) {
  return page.evaluate(() => ({
    shown: !document.getElementById('steer').hidden,
    pause: document.getElementById('steer-pause').textContent,
    step: !document.getElementById('steer-step').disabled,
    slower: !document.getElementById('steer-slower').disabled,
    faster: !document.getElementById('steer-faster').disabled,
    state: document.getElementById('steer-state').textContent,
  }));
}

function focusedOnTerminal(page) {
  return page.evaluate(() => document.activeElement === window.term.textarea);
}

// The terminal bytes of the native program's run of keys, without the
// blank screen the page writes under its plot: what the page must write.
function nativeBytes(keys) {
  const bytes = execFileSync(NativeRun, [path.join(scratch, 'framebuffer-of-keys')], { input: keys });
  return bytes.toString('latin1');
}

// The native program's run of keys with its protocol record: its
// framebuffer, the network at the end as the inside view shows it, and the
// record's table for a spreadsheet (native_run's second file).
function nativeInsight(keys) {
  const frameFile = path.join(scratch, 'framebuffer-insight');
  const insightFile = path.join(scratch, 'insight');
  execFileSync(NativeRun, [frameFile, insightFile], { input: keys });
  const bytes = fs.readFileSync(insightFile);
  const line = bytes.indexOf(10);
  return {
    frame: fs.readFileSync(frameFile),
    snapshot: JSON.parse(bytes.subarray(0, line).toString('latin1')),
    csv: bytes.subarray(line + 1),
  };
}

// Counts the page's calls of the program's inside view (window.calls):
// each run's module wrapped as the page gets it.
function insightCounter() {
  window.calls = { _PageInsight: 0, _PageInsightVersion: 0, _PageEpochTrained: 0, _PageProtocolCsv: 0 };
  let made;
  Object.defineProperty(window, 'createMusternetz', {
    configurable: true,
    get: () => made,
    set: (create) => {
      made = (options) => create(options).then((program) => {
        for (const name of Object.keys(window.calls)) {
          // The module puts the export itself in the stub's place at its
          // first call: it stays under the count.
          let inner = program[name];
          const counted = (...args) => {
            window.calls[name] += 1;
            return inner(...args);
          };
          Object.defineProperty(program, name, { configurable: true, get: () => counted, set: (f) => { inner = f; } });
        }
        return program;
      });
    },
  });
}

// Keeps each Blob the page makes a link to, and what a click on such a
// link would download (window.saved); downloads nothing unless
// window.keepDownloads.
function downloadCatcher() {
  window.saved = [];
  const create = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const url = create.call(URL, blob);
    window.saved.push({ url, blob, download: null });
    return url;
  };
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function clicked() {
    const saved = window.saved.find((entry) => entry.url === this.href);
    if (saved) saved.download = this.download;
    if (window.keepDownloads) click.call(this);
  };
}

function writtenWithoutPlot(written) {
  const at = written.indexOf(PlotScreen);
  assert.ok(at >= 0 && written.indexOf(PlotScreen, at + 1) < 0, 'the plot started once');
  return Buffer.concat([written.subarray(0, at), written.subarray(at + PlotScreen.length)]).toString('latin1');
}

for (const kind of available()) {
  describe(`the page in ${kind.name}`, () => {
    let browser;
    const tag = kind.name.toLowerCase();

    before(async () => { browser = await kind.launch(kind.executable); });
    after(async () => { if (browser) await browser.close(); });

    // A fresh page at origin + hash, recording what the program writes and
    // every address it loads; options: those of newPage, and origin.
    async function openPage(hash = '', options = {}) {
      const page = await browser.newPage({ ...options, init: [recorder].concat(options.init || []) });
      const requests = [];
      const errors = [];
      page.raw.on('request', (request) => requests.push(request.url()));
      page.raw.on('pageerror', (error) => errors.push(error.message || String(error)));
      await page.goto(`${options.origin || origin}/${hash}`);
      await page.waitFor(() => window.musternetz && window.musternetz.state !== 'loading');
      return { page, requests, errors };
    }

    test('the README example runs in the page as in the terminal', async (t) => {
      let trained; // [[answer, target] for each unit] for each pattern, from the plot's text
      const { page, requests, errors } = await openPage('', {
        width: 1920,
        height: 1080,
        // The line and the controls while the page loads.
        init: () => document.addEventListener('DOMContentLoaded', () => {
          window.whileLoading = [document.getElementById('status').textContent,
            document.getElementById('restart').matches(':disabled')];
        }),
      });

      await t.test('while it loads the line says so and the controls are disabled; then they work', async () => {
        assert.deepEqual(await page.evaluate(() => window.whileLoading), ['Musternetz lädt …', true]);
        await rowStartsWith(page, 3, 'Wieviele Muster');
        assert.equal(await page.evaluate(() => document.getElementById('restart').matches(':disabled')), false);
      });

      await t.test('every control and the terminal\'s input have German names', async () => {
        const names = await page.evaluate(() => [...document.querySelectorAll('input, textarea, button, select')]
          .map((c) => [c.id || c.className, c.getAttribute('aria-label')
            || [...(c.labels || [])].map((l) => l.textContent.trim()).join(' ') || c.textContent.trim()]));
        assert.deepEqual(names.filter(([, name]) => name === ''), [], 'controls without a name');
        assert.deepEqual(names.filter(([id]) => /xterm/.test(id)), [['xterm-helper-textarea', 'Eingabe an Musternetz']]);
        assert.deepEqual(names.filter(([id]) => /^slow/.test(id)), [['slow', 'Zeitlupe'], ['slow-seconds', 'Sekunden der Zeitlupe']]);
      });

      await t.test('a key typed after a click beside the terminal reaches the program', async () => {
        assert.equal(await page.title(), 'Musternetz');
        await rowStartsWith(page, 3, 'Wieviele Muster');
        await page.click('#status');
        await page.evaluate(() => document.activeElement.blur());
        assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
        await typeAnswer(page, Dialogue[0]);
        await rowStartsWith(page, 4, 'Welches X-Format');
        assert.equal((await plotState(page)).focused, true);
        for (const answer of Dialogue.slice(1)) await typeAnswer(page, answer);
        await rowStartsWith(page, 3, 'Muster-Nr.: 1');
      });

      await t.test('the editor draws the first letter as the README shows it', async () => {
        const rows = await screenRows(page);
        assert.deepEqual(rows.slice(0, FirstEditor.length), FirstEditor);
        if (shot(`editor-${tag}.png`)) await page.screenshot(shot(`editor-${tag}.png`));
      });

      await t.test('at the wait: the plot after three bells, the line, the legend', async () => {
        await page.keyboard.type('e');
        await page.waitFor(() => window.recorded.bells >= 3, null, 120000);
        assert.deepEqual(await plotState(page),
          { shown: true, covers: true, terminalDisplayed: true, focused: true });
        assert.equal(await page.evaluate(() => window.musternetz.bells), 3);
        await page.waitFor(() => window.musternetz.atWait);
        assert.equal(await page.text('#status'), 'Training beendet; weiter mit Enter.');
        const legend = await page.evaluate(() => {
          const box = document.getElementById('legend');
          return {
            shown: !box.hidden,
            strips: [...box.querySelectorAll('.strips li')].map((li) => li.textContent),
            units: [...box.querySelectorAll('.units li')].map((li) => [li.textContent,
              getComputedStyle(li.querySelector('.swatch')).backgroundColor]),
            label: document.getElementById('plot').getAttribute('aria-label'),
          };
        });
        assert.deepEqual(legend.strips, ['Muster 1', 'Muster 2', 'Muster 3', 'Muster 4']);
        assert.deepEqual(legend.units, ['blau', 'grün', 'türkis', 'rot'].map((name, i) =>
          [`Output-Unit ${i + 1} ${name}`, `rgb(${Vga[i + 1].join(', ')})`]));
        assert.equal(legend.shown, true);
        assert.match(legend.label, /4 Streifen.*4 Output-Units/);
        // Each label of the legend reads at 4.5:1 or more on what is behind it.
        const contrasts = await page.evaluate(() => {
          const rgb = (colour) => colour.match(/[\d.]+/g).slice(0, 3).map(Number);
          const luminance = ([r, g, b]) => {
            const linear = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
            return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
          };
          const behind = (element) => {
            for (let e = element; e; e = e.parentElement) {
              const colour = getComputedStyle(e).backgroundColor;
              if (!/^rgba\(.*, 0\)$|transparent/.test(colour)) return colour;
            }
            return 'rgb(255, 255, 255)';
          };
          return [...document.querySelectorAll('#legend li, #legend .colour, #legend p')].map((e) => {
            const [light, dark] = [luminance(rgb(getComputedStyle(e).color)), luminance(rgb(behind(e)))]
              .sort((a, b) => b - a);
            return [e.textContent, Number(((light + 0.05) / (dark + 0.05)).toFixed(2))];
          });
        });
        assert.equal(contrasts.length, 4 + 4 + 4 + 1);
        assert.deepEqual(contrasts.filter(([, ratio]) => ratio < 4.5), [], 'labels under 4.5:1');
        // The plot's text alternative names each pattern's answers and targets.
        await page.waitFor(() => document.getElementById('plot').getAttribute('aria-label').includes('Nach dem Training'));
        trained = resultOf(await page.evaluate(() => document.getElementById('plot').getAttribute('aria-label')));
        assert.deepEqual(trained.map((units) => units.map(([, target]) => target)),
          [1, 2, 3, 4].map((p) => [1, 2, 3, 4].map((k) => (k === p ? 1 : 0))));
        // Each bell flashes the frame, one after the other; the picture is
        // taken once they are over.
        await page.waitFor(() => window.musternetz.flashing === 0);
        if (Screenshot && tag === 'chromium') await page.screenshot(Screenshot);
        if (shot(`page-${tag}-1920.png`)) await page.screenshot(shot(`page-${tag}-1920.png`));
      });

      await t.test('the canvas shows the native program\'s framebuffer', async () => {
        assert.ok(native.frame.some((c) => c !== 0), 'the native plot is not empty');
        const shown = await canvasIndices(page);
        const differing = shown.findIndex((c, i) => c !== native.frame[i]);
        assert.equal(differing, -1, differing < 0 ? '' :
          `first differing pixel: x ${differing % 640}, y ${Math.floor(differing / 640)}`);
      });

      await t.test('a click on the plot gives the keys back to the terminal; Enter hides it', async () => {
        await page.evaluate(() => document.activeElement.blur());
        await page.click('#plot');
        assert.equal((await plotState(page)).focused, true);
        await page.keyboard.press('Enter');
        await rowStartsWith(page, 3, 'Muster-Nr.: 1');
        assert.equal((await plotState(page)).shown, false);
        assert.equal(await page.text('#status'), '');
        assert.equal(await page.evaluate(() => document.getElementById('legend').hidden), true);
      });

      await t.test('the trained network answers each letter with its own unit, as the plot\'s text said', async () => {
        const answers = [];
        for (let p = 1; p <= 4; ++p) {
          await page.keyboard.type('s');
          await rowStartsWith(page, 17, 'Netz:');
          answers.push((await screenRows(page))[17]);
          // The last pattern stays: '+' goes no further.
          await page.keyboard.type('+');
          await rowStartsWith(page, 3, `Muster-Nr.: ${Math.min(p + 1, 4)}`);
        }
        assert.deepEqual(answers, ['Netz: ■___', 'Netz: _■__', 'Netz: __■_', 'Netz: ___■']);
        // A unit is on where its answer is above 0.5.
        assert.deepEqual(trained.map((units) => `Netz: ${units.map(([answer]) => (answer > 0.5 ? '■' : '_')).join('')}`),
          answers);
      });

      let written;
      await t.test('the end is said under the terminal; Tab reaches Neu starten, Enter starts again', async () => {
        await page.keyboard.type('e');
        await page.waitFor(() => window.musternetz.state === 'ended');
        assert.equal(await page.text('#status'), 'Der Lauf ist beendet.');
        written = Buffer.from(await page.evaluate(() => window.recorded.bytes));
        await page.evaluate(() => window.term.focus());
        const reached = [];
        for (let i = 0; i < 8 && reached.at(-1) !== 'restart'; ++i) {
          await page.keyboard.press('Tab');
          reached.push(await page.evaluate(() => document.activeElement.id
            || document.activeElement.tagName.toLowerCase()));
        }
        assert.equal(reached.at(-1), 'restart', `Tab went through ${reached.join(', ')}`);
        assert.ok(!reached.includes('textarea'), 'Tab left the terminal');
        await page.keyboard.press('Enter');
        await rowStartsWith(page, 3, 'Wieviele Muster');
        assert.equal(await page.text('#status'), '');
        // Shift-Tab goes back from the first control to the terminal.
        await page.evaluate(() => document.getElementById('slow').focus());
        await page.keyboard.down('Shift');
        await page.keyboard.press('Tab');
        await page.keyboard.up('Shift');
        assert.equal((await plotState(page)).focused, true);
      });

      await t.test('the screen-reader mode is a button, and the keys stay with the program', async () => {
        await page.click('#reader');
        const reader = await page.evaluate(() => ({
          pressed: document.getElementById('reader').getAttribute('aria-pressed'),
          on: window.term.options.screenReaderMode,
          tree: (document.querySelector('.xterm-accessibility-tree') || {}).textContent || '',
        }));
        assert.deepEqual({ ...reader, tree: reader.tree.includes('Wieviele Muster') },
          { pressed: 'true', on: true, tree: true });
        await typeAnswer(page, '4');
        await rowStartsWith(page, 4, 'Welches X-Format');
      });

      await t.test('every byte the program wrote is the native program\'s', () => {
        assert.equal(writtenWithoutPlot(written), native.bytes.toString('latin1'));
      });

      await t.test('nothing is loaded from elsewhere, nothing failed', () => {
        assert.deepEqual(requests.filter((url) => !url.startsWith(`${origin}/`) && !url.startsWith('data:')), []);
        assert.deepEqual(errors, []);
      });
      await page.close();
    });

    test('the address: keys, zeitlupe, unknown and empty parts; a changed fragment starts afresh', async (t) => {
      const cases = [
        { name: 'the README keys open the editor, its frame without seams', hash: `#keys=${DialogueFragment}`,
          row: 'Muster-Nr.: 1', status: '', frame: true },
        { name: 'literal characters and escapes mixed', hash: '#keys=4%0d5%0D8%0D4%0D8%0D3000%0D10%0D.5%0d',
          row: 'Muster-Nr.: 1', status: '' },
        { name: 'a percent sign without two hex digits', hash: '#keys=4%0D5%0G', row: 'Wieviele Muster',
          status: NotEncoded },
        { name: 'a percent sign at the end', hash: '#keys=4%0D%', row: 'Wieviele Muster', status: NotEncoded },
        { name: 'more than 64 KB', hash: `#keys=${'4'.repeat(65537)}`, row: 'Wieviele Muster', status: TooLong },
        { name: 'an unknown part before the keys', hash: `#foo=1&keys=${DialogueFragment}`,
          row: 'Muster-Nr.: 1', status: 'Unbekannte Angaben in der Adresse wurden übergangen: foo.' },
        { name: 'an unknown part after the keys is not typed', hash: '#keys=4%0D&x=1',
          row: 'Wieviele Muster', answered: 'Wieviele Muster soll das Netz erkennen, (1.. 10)? 4',
          status: 'Unbekannte Angaben in der Adresse wurden übergangen: x.' },
        { name: 'only empty parts', hash: '#=&&&=', row: 'Wieviele Muster',
          status: 'Die Angaben in der Adresse (#=&&&=) sind leer und wurden übergangen.' },
        { name: 'a value without a name is named as written', hash: '#=5&&y', row: 'Wieviele Muster',
          status: 'Unbekannte Angaben in der Adresse wurden übergangen: =5, y.' },
        { name: 'a slow motion out of range', hash: '#zeitlupe=601', row: 'Wieviele Muster',
          status: 'Die Zeitlupe in der Adresse (#zeitlupe=…) ist keine Zahl von 0 bis 600 und gilt nicht.' },
        { name: 'the inside view on', hash: '#einblick=1&keys=4%0D', row: 'Wieviele Muster',
          answered: 'Wieviele Muster soll das Netz erkennen, (1.. 10)? 4', status: '', insight: true },
        { name: 'the inside view off', hash: '#einblick=0&keys=4%0D', row: 'Wieviele Muster',
          answered: 'Wieviele Muster soll das Netz erkennen, (1.. 10)? 4', status: '', insight: false },
        ...['1x', '', '01', '%31', 'true'].map((value) => ({
          name: `the inside view neither 0 nor 1: "${value}"`, hash: `#einblick=${value}&keys=4%0D`, row: 'Wieviele Muster',
          answered: 'Wieviele Muster soll das Netz erkennen, (1.. 10)? 4', insight: false,
          status: 'Der Einblick in der Adresse (#einblick=…) ist weder 0 noch 1 und gilt nicht.' })),
        { name: 'a link without it turns it off', hash: '#einblick=1', row: 'Wieviele Muster', status: '', insight: true },
        { name: '(then without it)', hash: '#keys=4%0D', row: 'Wieviele Muster', status: '', insight: false,
          answered: 'Wieviele Muster soll das Netz erkennen, (1.. 10)? 4' },
        { name: 'a lesson refused takes the inside view with it', hash: '#einblick=1&antworten=4,5', row: 'Wieviele Muster',
          status: 'Der Link zur Lektion ist beschädigt: #antworten=… hat 2 statt 8 Antworten. Nichts davon wurde ausgeführt.',
          insight: false },
      ];
      // The first case opens the page; each further one changes its fragment.
      const { page, errors } = await openPage(cases[0].hash);
      for (const [i, c] of cases.entries()) {
        await t.test(c.name, async () => {
          if (i > 0) {
            await page.evaluate((hash) => { window.recorded.bytes = []; window.location.hash = hash; }, c.hash);
            await page.waitFor(() => window.recorded.bytes.length > 0);
          }
          await rowStartsWith(page, 3, c.row);
          // The same words as before are said again: they come a moment later.
          await page.waitFor((text) => document.getElementById('status').textContent === text, c.status);
          if (c.insight !== undefined) {
            assert.deepEqual(await page.evaluate(() => [window.musternetz.insightOn,
              document.getElementById('insight-toggle').getAttribute('aria-pressed')]), [c.insight, String(c.insight)]);
          }
          if (c.frame) {
            const joins = await frameJoins(page);
            assert.ok(joins >= 0.9, `the frame's lines are lit to ${joins.toFixed(2)} where rows meet`);
          }
          if (c.answered) {
            await rowStartsWith(page, 4, 'Welches X-Format');
            assert.equal((await screenRows(page))[3], c.answered);
          } else if (c.row === 'Wieviele Muster') {
            // Nothing was typed, and the keyboard works as ever.
            assert.equal((await screenRows(page))[3], 'Wieviele Muster soll das Netz erkennen, (1.. 10)?');
            await page.evaluate(() => window.term.focus());
            await typeAnswer(page, '4');
            await rowStartsWith(page, 4, 'Welches X-Format');
          }
        });
      }
      assert.deepEqual(errors, []);
      await page.close();
    });

    test('a long run: the line under the terminal counts the epochs as the dialogue does, until the wait', async () => {
      // The visible columns stretched over three seconds, the rest at full speed.
      const answers = ['1', '8', '8', '1', '20', '32767', '1', '0.5'];
      const { page, errors } = await openPage(`#zeitlupe=3&keys=${answers.map((a) => `${a}%0D`).join('')}`);
      await rowStartsWith(page, 3, 'Muster-Nr.: 1');
      await page.evaluate(() => window.term.focus());
      await page.keyboard.type('e');
      const epochShown = (least) => {
        // 32767 epochs asked: the epochs 0 to 32767.
        const m = document.getElementById('status').textContent.match(/^Training läuft: Epoche (\d+) von 32767$/);
        return m !== null && Number(m[1]) > least && Number(m[1]) <= 32767;
      };
      await page.waitFor(epochShown, 0);
      const busy = () => page.evaluate(() => document.getElementById('status').getAttribute('aria-busy'));
      assert.equal(await busy(), 'true');
      // Paused (space), the count stands still and is read out; going on, it is busy again.
      await page.keyboard.type(' ');
      await page.waitFor(() => document.getElementById('status').getAttribute('aria-busy') === null, null, 5000);
      const paused = await page.evaluate(() => window.musternetz.epoch);
      assert.equal(await page.text('#status'), `Training läuft: Epoche ${paused} von 32767`);
      await page.keyboard.type(' ');
      await page.waitFor(epochShown, paused);
      assert.equal(await busy(), 'true');
      await page.waitFor(() => window.musternetz.atWait, null, 120000);
      assert.equal(await page.text('#status'), 'Training beendet; weiter mit Enter.');
      assert.equal(await page.evaluate(() => document.getElementById('status').getAttribute('aria-busy')), null);
      assert.deepEqual(errors, []);
      await page.close();
    });

    test('in the slow motion the epoch count changes a few times a second, not at every column, and lays out no more often', async () => {
      // The largest run over 20 seconds: about 30 columns a second, a frame for each.
      const answers = ['10', '8', '8', '10', '20', '32767', '1', '0.5'];
      const { page, errors } = await openPage(`#zeitlupe=20&keys=${answers.map((a) => `${a}%0D`).join('')}e`, {
        init: () => {
          window.framesDrawn = 0;
          const put = CanvasRenderingContext2D.prototype.putImageData;
          CanvasRenderingContext2D.prototype.putImageData = function draw(...args) {
            if (this.canvas.id === 'plot') window.framesDrawn += 1;
            return put.apply(this, args);
          };
        },
      });
      await page.waitFor(() => /^Training läuft: Epoche \d+ von 32767$/.test(document.getElementById('status').textContent)
        && window.musternetz.epoch > 10, null, 30000);
      const cdp = page.kind === 'playwright' ? await page.raw.context().newCDPSession(page.raw) : null;
      const layouts = async () => {
        if (!cdp) return 0;
        const { metrics } = await cdp.send('Performance.getMetrics');
        return metrics.find((m) => m.name === 'LayoutCount').value;
      };
      if (cdp) await cdp.send('Performance.enable');
      const before = await page.evaluate(() => {
        window.lineChanges = 0;
        new MutationObserver((records) => { window.lineChanges += records.length; }).observe(
          document.getElementById('status'), { characterData: true, childList: true, subtree: true });
        return window.framesDrawn;
      });
      const layoutsBefore = await layouts();
      await new Promise((resolve) => { setTimeout(resolve, 2000); });
      const laidOut = (await layouts()) - layoutsBefore;
      const { drawn, changes } = await page.evaluate(() => ({ drawn: window.framesDrawn, changes: window.lineChanges }));
      const frames = drawn - before;
      assert.ok(frames >= 30, `${frames} frames drawn in 2 s`);
      assert.ok(changes >= 2 && changes <= 12, `the line changed ${changes} times in 2 s`);
      if (cdp) {
        assert.ok(laidOut <= frames / 3, `${laidOut} layouts for ${frames} frames`);
        await cdp.detach();
      }
      assert.deepEqual(errors, []);
      await page.close();
    });

    test('40,000 keys typed ahead and pasted: each drawn, the page alive, the terminal never far behind', async (t) => {
      // The first place of the letter A is empty; an odd number of 5s sets it.
      const { page, errors } = await openPage(`#keys=${DialogueFragment}${'5'.repeat(40001)}`);
      const firstPlace = async () => (await screenRows(page))[6].slice(0, 3);
      await t.test('from the address', async () => {
        await rowStartsWith(page, 3, 'Muster-Nr.: 1');
        await settled(page);
        assert.equal(await firstPlace(), '║█ ');
      });
      await t.test('pasted', async () => {
        await page.evaluate(() => window.term.paste('5'.repeat(40000) + '6'));
        await settled(page);
        // An even number of 5s leaves the place set; the 6 moves on.
        assert.equal(await firstPlace(), '║█₧');
      });
      await t.test('C1 controls pasted as characters are no keys', async () => {
        // An OSC string written with U+009D and U+009C: as keys, its 5s would
        // set the second place. The 6 after it moves on.
        await page.evaluate(() => window.term.paste('\u009d0;555\u009c6'));
        await settled(page);
        assert.equal((await screenRows(page))[6].slice(0, 4), '║█ ₧');
      });
      await t.test('every press drawn the editor, and no more than a few screens waited', async () => {
        const state = await page.evaluate(() => ({
          state: window.musternetz.state,
          peak: window.musternetz.writingPeak,
          drains: window.musternetz.drains,
          redraws: new TextDecoder('latin1').decode(Uint8Array.from(window.recorded.bytes))
            .split('Muster-Nr.: 1').length - 1,
        }));
        assert.equal(state.state, 'running');
        assert.ok(state.redraws >= 80002, `${state.redraws} editor drawings`);
        assert.ok(state.peak < 512 * 1024, `${state.peak} bytes waited in the terminal`);
        assert.ok(state.drains > 0, 'the program waited for the terminal');
      });
      assert.deepEqual(errors, []);
      await page.close();
    });

    test('a page that cannot run says why in German and what to do, its controls disabled', async (t) => {
      // What the line says, and whether the controls are all disabled.
      const failure = (page) => page.evaluate(() => ({
        status: document.getElementById('status').textContent,
        disabled: [...document.querySelectorAll('#controls button, #controls input')].every((c) => c.matches(':disabled')),
      }));
      const loaded = wasmBytes().length >> 1;
      const cases = [
        { name: 'the WebAssembly missing', site: 'wasmMissing',
          status: `${NotLoaded}musternetz.wasm fehlt (404). ${Missing}` },
        { name: 'the WebAssembly not WebAssembly', site: 'wasmNotWasm',
          status: `${NotLoaded}musternetz.wasm ist kein WebAssembly (eine andere Datei unter seinem Namen?). ${Broken}` },
        { name: 'the WebAssembly cut off', site: 'wasmTruncated',
          status: `${NotLoaded}musternetz.wasm ist unvollständig oder beschädigt (${loaded} Bytes kamen an). ${Broken}` },
        { name: 'the program\'s script missing', site: 'scriptMissing',
          status: `${NotLoaded}musternetz.js fehlt (404). ${Missing}` },
        { name: 'the program\'s script cut off', site: 'scriptTruncated',
          status: `${NotLoaded}musternetz.js ist unvollständig oder nicht das Skript, das die Seite braucht. ${Broken}` },
        { name: 'the terminal\'s script missing', site: 'xtermMissing',
          status: `${NotLoaded}xterm.js fehlt (404). ${Missing}` },
        { name: 'the page\'s script missing', site: 'pageMissing',
          status: `${NotLoaded}page.js fehlt (404). ${Missing}` },
        { name: 'the page\'s script cut off', site: 'pageTruncated',
          status: `${NotLoaded}page.js ließ sich nicht ausführen (unvollständig oder beschädigt?). ${Broken}` },
        { name: 'a browser without WebAssembly', site: null, init: () => { delete window.WebAssembly; },
          status: kind.name === 'Firefox'
            ? 'Dieser Firefox führt kein WebAssembly aus. Abhilfe: in about:config javascript.options.wasm '
              + 'auf true setzen, oder einen anderen Browser nehmen.'
            : 'Dieser Browser führt kein WebAssembly aus (abgeschaltet?). Abhilfe: einen aktuellen Firefox, '
              + 'Chrome, Edge oder Safari nehmen, ohne Einstellung, die WebAssembly abschaltet.' },
        { name: 'the lesson\'s script missing', site: 'lessonMissing',
          status: `${NotLoaded}lesson.js fehlt (404). ${Missing}` },
      ];
      for (const c of cases) {
        await t.test(c.name, async () => {
          const { page } = await openPage('', { origin: c.site ? brokenSites[c.site].origin : origin, init: c.init || [] });
          await page.waitFor(() => !document.getElementById('status').textContent.includes('lädt'));
          assert.equal(await page.evaluate(() => window.musternetz.state), 'failed');
          assert.deepEqual(await failure(page), { status: c.status, disabled: true });
          await page.close();
        });
      }
      // Chromium fetches nothing from a file; Firefox fetches from the page's
      // own folder, and names a file missing there.
      const Serve = 'im Ordner des Projekts make serve ausführen und http://127.0.0.1:8080/ öffnen';
      const fromFile = kind.name === 'Firefox' ? null
        : 'Die Seite ist als Datei geöffnet, und Chrome und Chromium laden so kein WebAssembly. '
          + `Abhilfe: ${Serve}, oder die Datei in Firefox öffnen.`;
      const files = [
        { name: 'opened as a file: runs where the browser lets it, or says what to do', dir: Site,
          status: fromFile },
        { name: 'opened as a file without its WebAssembly', dir: brokenSites.wasmMissing.dir,
          status: fromFile || `${NotLoaded}musternetz.wasm ist im Ordner der Seite nicht zu lesen (fehlt die `
            + `Datei?). Abhilfe: make web ausführen und build-web/index.html öffnen, oder ${Serve}.` },
      ];
      for (const c of files) {
        await t.test(c.name, async () => {
          const { page } = await openPage('index.html', { origin: `file://${path.resolve(c.dir)}` });
          if (c.status === null) {
            assert.equal(await page.evaluate(() => window.musternetz.state), 'running');
            await rowStartsWith(page, 3, 'Wieviele Muster');
            assert.deepEqual(await failure(page), { status: '', disabled: false });
          } else {
            assert.equal(await page.evaluate(() => window.musternetz.state), 'failed');
            assert.deepEqual(await failure(page), { status: c.status, disabled: true });
          }
          await page.close();
        });
      }
    });

    test('a crash of the program\'s WebAssembly is named in German; Neu starten runs it afresh', async () => {
      const { page } = await openPage('', {
        init: () => {
          // Once window.crash is set, the next call the program makes to the
          // page throws what a trap in its WebAssembly throws.
          const instantiate = WebAssembly.instantiate;
          WebAssembly.instantiate = (module, imports) => {
            const wrapped = {};
            for (const [space, fields] of Object.entries(imports)) {
              wrapped[space] = {};
              for (const [name, value] of Object.entries(fields)) {
                wrapped[space][name] = typeof value !== 'function' ? value : (...args) => {
                  if (window.crash) {
                    window.crash = false;
                    throw new WebAssembly.RuntimeError('unreachable');
                  }
                  return value(...args);
                };
              }
            }
            return instantiate.call(WebAssembly, module, wrapped);
          };
        },
      });
      await rowStartsWith(page, 3, 'Wieviele Muster');
      await page.evaluate(() => { window.crash = true; window.term.focus(); });
      await page.keyboard.type('4');
      await page.waitFor(() => window.musternetz.state === 'failed');
      assert.equal(await page.text('#status'), 'Das Programm ist abgestürzt (unreachable). Abhilfe: Neu '
        + 'starten; geschieht es wieder, die Seite neu laden.');
      assert.equal(await page.evaluate(() => document.getElementById('restart').disabled), false);
      await page.click('#restart');
      await rowStartsWith(page, 3, 'Wieviele Muster');
      await page.evaluate(() => window.term.focus());
      await typeAnswer(page, '4');
      await rowStartsWith(page, 4, 'Welches X-Format');
      await page.close();
    });

    test('an error nobody caught ends the run with a line and Neu starten', async () => {
      const { page } = await openPage();
      await rowStartsWith(page, 3, 'Wieviele Muster');
      // The terminal itself fails while the program writes.
      await page.evaluate(() => {
        const write = window.term.write;
        window.term.write = () => { window.term.write = write; throw new Error('kaputt'); };
      });
      await page.evaluate(() => window.term.focus());
      await page.keyboard.type('4');
      await page.waitFor(() => window.musternetz.state === 'failed');
      assert.match(await page.text('#status'), /^Ein Fehler hat den Lauf beendet: .*kaputt\. Abhilfe: Neu starten\.$/);
      await page.click('#restart');
      await rowStartsWith(page, 3, 'Wieviele Muster');
      assert.equal(await page.evaluate(() => window.musternetz.state), 'running');
      await page.close();
    });

    test('a zeitlupe link spreads the plot\'s columns over its seconds; the control keeps it; a new link supersedes the run', async () => {
      const Seconds = 2;
      const { page, errors } = await openPage(`#zeitlupe=${Seconds}&keys=${DialogueFragment}e`, {
        init: () => {
          // When the plot began (the whole canvas) and when each changed
          // rectangle of the exact picture was drawn: [ms, first column,
          // last column].
          window.drawn = [];
          const put = CanvasRenderingContext2D.prototype.putImageData;
          CanvasRenderingContext2D.prototype.putImageData = function draw(...args) {
            const [, , , x = 0, , width = 0] = args;
            if (this.canvas.id === 'plot') window.drawn.push([performance.now(), x, x + width - 1]);
            return put.apply(this, args);
          };
        },
      });
      assert.deepEqual(await page.evaluate(() => [document.getElementById('slow').checked,
        document.getElementById('slow-seconds').value]), [true, String(Seconds)]);
      await page.waitFor(() => window.musternetz.atWait, null, 60000);
      const drawn = await page.evaluate(() => window.drawn);
      // The columns of epochs 0 to 600, each a protocol epoch, come one after the other.
      const start = drawn[0][0];
      const at = (column) => drawn.slice(1).find(([, , last]) => last >= column)[0] - start;
      assert.equal(drawn.at(-1)[2], 600);
      assert.ok(at(600) >= Seconds * 1000 * 0.8, `the last column after ${at(600)} ms`);
      assert.ok(at(300) > Seconds * 1000 * 0.3 && at(300) < Seconds * 1000 * 0.7, `column 300 after ${at(300)} ms`);
      assert.ok(drawn.length >= Seconds * 10, `${drawn.length} frames`);
      // Neu starten keeps the slow motion (and types the link's keys again).
      await page.click('#restart');
      await page.waitFor(() => !window.musternetz.atWait && window.musternetz.state === 'running');
      assert.deepEqual(await page.evaluate(() => [document.getElementById('slow').checked,
        document.getElementById('slow-seconds').value]), [true, String(Seconds)]);
      // A new link while that run trains: the run starts afresh with it, and
      // the run left behind never shows its plot or rings again.
      await page.waitFor(() => !document.getElementById('plot').hidden);
      const bells = await page.evaluate(() => window.musternetz.bells);
      await page.evaluate(() => { window.location.hash = '#keys=4%0D'; });
      await rowStartsWith(page, 4, 'Welches X-Format');
      await new Promise((resolve) => { setTimeout(resolve, Seconds * 1000 + 500); });
      assert.deepEqual(await page.evaluate(() => [document.getElementById('plot').hidden, window.musternetz.bells]),
        [true, bells]);
      assert.equal((await screenRows(page))[4], 'Welches X-Format sollen die Muster haben, (1.. 8)?');
      assert.deepEqual(errors, []);
      await page.close();
    });

    test('every size: nothing cut off, one font for the dialogue and for the editor, the plot by whole factors or pooled', async (t) => {
      const { page, errors } = await openPage();
      // The window at size, with the on-screen keys as it says.
      const at = async (size) => {
        await page.resize(size.width, size.height);
        if (await page.evaluate(() => !document.getElementById('keys').hidden) !== size.keys) {
          await page.evaluate(() => { document.getElementById('show-keys').click(); });
        }
        await frames(page);
      };
      // The font at each size, and what is cut off there.
      const survey = async (sizes) => {
        const fonts = {};
        const cut = {};
        for (const size of sizes) {
          await at(size);
          fonts[size.name] = await page.evaluate(() => window.musternetz.fontSize);
          const faults = await cutOff(page);
          if (faults.length > 0) cut[size.name] = faults;
        }
        return { fonts, cut };
      };
      const type = async (keys) => {
        await page.evaluate(() => window.term.focus());
        await page.keyboard.type(keys);
      };
      const rowFilled = (y) => page.waitFor((row) => {
        const buffer = window.term.buffer.active;
        return buffer.getLine(buffer.baseY + row).translateToString(true).trim() !== '';
      }, y);

      await t.test('the dialogue keeps its font from the first question to the last', async () => {
        const sizes = ['phone across', 'laptop'].map(sized);
        await rowStartsWith(page, 3, 'Wieviele Muster');
        const seen = [(await survey(sizes)).fonts];
        for (const [i, answer] of Dialogue.slice(0, -1).entries()) {
          await type(`${answer}\r`);
          await rowFilled(4 + i);
          await settled(page);
          seen.push((await survey(sizes)).fonts);
        }
        assert.deepEqual(seen, seen.map(() => seen[0]));
      });

      await t.test('at the last question nothing is cut off', async () => {
        assert.deepEqual((await survey(Sizes)).cut, {});
      });

      await t.test('the editor: readable on a phone held across, the same font after s, nothing cut off', async () => {
        await type(`${Dialogue.at(-1)}\r`);
        await rowStartsWith(page, 3, 'Muster-Nr.: 1');
        await settled(page);
        const before = await survey(Sizes);
        assert.deepEqual(before.cut, {});
        for (const size of Sizes.filter((s) => s.editor)) {
          assert.ok(before.fonts[size.name] >= size.editor, `${size.name}: the editor's font ${before.fonts[size.name]} px`);
        }
        await at(sized('phone across'));
        if (shot(`phone-across-editor-${tag}.png`)) await page.screenshot(shot(`phone-across-editor-${tag}.png`));
        await type('s');
        await rowStartsWith(page, 17, 'Netz:');
        await settled(page);
        assert.deepEqual(await survey(Sizes), { fonts: before.fonts, cut: {} });
      });

      // Vollbild: the full screen (the browser's own), fonts without the
      // bound of a window, the controls and the check box in proportion.
      const projected = async () => page.evaluate(() => {
        const box = document.getElementById('slow').getBoundingClientRect();
        return {
          projector: window.musternetz.projector === true,
          full: document.fullscreenElement !== null,
          font: window.musternetz.fontSize,
          text: parseFloat(getComputedStyle(document.getElementById('restart')).fontSize),
          legend: parseFloat(getComputedStyle(document.getElementById('legend')).fontSize),
          box: Math.round(box.width),
        };
      });
      await t.test('Vollbild: the whole screen, the editor larger than a window allows, controls in proportion', async () => {
        await at(sized('projector'));
        await page.click('#projector');
        await page.waitFor(() => window.musternetz.projector && document.fullscreenElement !== null);
        await frames(page);
        const on = await projected();
        assert.deepEqual({ projector: on.projector, full: on.full }, { projector: true, full: true });
        assert.ok(on.font > 40, `the editor's font ${on.font} px`);
        assert.ok(on.text > 22, `the controls' text ${on.text} px`);
        assert.ok(Math.abs(on.box - on.text) <= 1, `a check box of ${on.box} px beside text of ${on.text} px`);
        assert.deepEqual(await cutOff(page), []);
        if (shot(`projector-editor-${tag}.png`)) await page.screenshot(shot(`projector-editor-${tag}.png`));
      });

      await t.test('at the wait, Vollbild: the plot twice its size, the legend in proportion', async () => {
        await type('e');
        await page.waitFor(() => window.musternetz.atWait && window.musternetz.flashing === 0, null, 60000);
        await frames(page);
        const shown = await shownPlot(page);
        assert.deepEqual(scalingFaults(native.frame, shown, 2).slice(0, 5), []);
        assert.ok((await projected()).legend > 22);
        assert.deepEqual(await cutOff(page), []);
        if (shot(`projector-plot-${tag}.png`)) await page.screenshot(shot(`projector-plot-${tag}.png`));
        // Vollbild again leaves it.
        await page.click('#projector');
        await page.waitFor(() => !window.musternetz.projector && document.fullscreenElement === null);
      });

      await t.test('at the wait: the plot as large as the room allows, by whole factors or pooled, nothing cut off', async () => {
        const targets = targetRows(native.frame);
        assert.ok(targets.length >= 4, `${targets.length} target lines`);
        // Sizes at which the browser's own scaling, which takes the nearest
        // row, would lose a target line.
        const losing = [];
        for (const size of Sizes) {
          await at(size);
          assert.deepEqual(await cutOff(page), [], size.name);
          const plot = await page.evaluate(() => {
            const r = document.getElementById('screen').getBoundingClientRect();
            const pooled = document.getElementById('plot-shown');
            return { width: r.width, height: r.height, pooled: pooled.hidden ? null : [pooled.width, pooled.height] };
          });
          if (size.plot) assert.ok(plot.width >= size.plot, `${size.name}: a plot ${plot.width} px wide`);
          if (plot.width >= 640) {
            const factor = plot.width / 640;
            assert.ok(Number.isInteger(factor) && plot.height === 480 * factor && plot.pooled === null,
              `${size.name}: ${plot.width} x ${plot.height} px, pooled ${plot.pooled}`);
            if (factor > 1) assert.deepEqual(scalingFaults(native.frame, await shownPlot(page), factor).slice(0, 5), [], size.name);
          } else {
            assert.deepEqual(plot.pooled, [plot.width, plot.height], size.name);
            const shown = await shownPlot(page);
            assert.deepEqual(poolingFaults(native.frame, shown).slice(0, 5), [], size.name);
            const nearest = new Set(Array.from({ length: shown.height }, (_, y) => Math.floor(((y + 0.5) * 480) / shown.height)));
            if (targets.some((y) => !nearest.has(y))) losing.push(size.name);
          }
          const name = { 'phone across': 'phone-across', 'tablet across': 'tablet-across', 'tablet upright': 'tablet-upright' }[size.name];
          if (name && shot(`${name}-plot-${tag}.png`)) await page.screenshot(shot(`${name}-plot-${tag}.png`));
        }
        assert.ok(losing.includes('phone across'), `the browser's scaling would lose a target line at ${losing.join(', ')}`);
      });
      assert.deepEqual(errors, []);
      await page.close();
    });

    test('the slow motion is steered by buttons that tell its state, and reaches the same picture', async (t) => {
      const { page, errors } = await openPage(`#zeitlupe=20&keys=${DialogueFragment}e`, { width: 1280, height: 800 });
      const epoch = () => page.evaluate(() => window.musternetz.epoch);
      const told = (field, value) => page.waitFor(([f, v]) => window.musternetz.slowMotion
        && window.musternetz.slowMotion[f] === v, [field, value]);
      const still = () => new Promise((resolve) => { setTimeout(resolve, 600); });
      await page.waitFor(() => !document.getElementById('steer').hidden && window.musternetz.epoch > 0);
      await t.test('shown while it runs, with what the program told', async () => {
        assert.deepEqual(await steering(page), { shown: true, pause: 'Pause', step: false, slower: true,
          faster: true, state: 'Zeitlupe 20 s, Tempo ×1' });
        if (shot(`steering-${tag}-1280.png`)) await page.screenshot(shot(`steering-${tag}-1280.png`));
      });
      await t.test('Pause stops the columns, Schritt draws one more, Weiter goes on', async () => {
        await page.click('#steer-pause');
        await told('paused', true);
        assert.equal(await focusedOnTerminal(page), true);
        assert.deepEqual(await steering(page), { shown: true, pause: 'Weiter', step: true, slower: true,
          faster: true, state: 'Zeitlupe 20 s, Tempo ×1, angehalten' });
        await still();
        const paused = await epoch();
        await still();
        assert.equal(await epoch(), paused, 'no column while paused');
        await page.click('#steer-step');
        await page.waitFor((e) => window.musternetz.epoch === e + 1, paused);
        await still();
        assert.equal(await epoch(), paused + 1, 'one column a step');
        assert.equal(await focusedOnTerminal(page), true);
        await page.click('#steer-pause');
        await told('paused', false);
        await page.waitFor((e) => window.musternetz.epoch > e + 1, paused);
      });
      await t.test('Schneller and Langsamer double and halve it, as far as the program goes', async () => {
        // Paused, lest it end at 64 times the pace.
        await page.click('#steer-pause');
        await told('paused', true);
        for (let i = 1; i <= 6; ++i) {
          await page.click('#steer-faster');
          await told('speedExponent', i);
        }
        assert.deepEqual(await steering(page), { shown: true, pause: 'Weiter', step: true, slower: true,
          faster: false, state: 'Zeitlupe 20 s, Tempo ×64, angehalten' });
        for (let i = 5; i >= -3; --i) {
          await page.click('#steer-slower');
          await told('speedExponent', i);
        }
        assert.deepEqual(await steering(page), { shown: true, pause: 'Weiter', step: true, slower: false,
          faster: true, state: 'Zeitlupe 20 s, Tempo ×1/8, angehalten' });
      });
      await t.test('Zum Ende reaches the bells at once and the native picture', async () => {
        await page.click('#steer-end');
        await page.waitFor(() => window.recorded.bells >= 3, null, 10000);
        assert.equal((await steering(page)).shown, false);
        assert.equal(await focusedOnTerminal(page), true);
        const shown = await canvasIndices(page);
        assert.equal(shown.findIndex((c, i) => c !== native.frame[i]), -1);
      });
      assert.deepEqual(errors, []);
      await page.close();
      await t.test('on a phone the buttons are tapped', async () => {
        const { page: phone } = await openPage(`#zeitlupe=20&keys=${DialogueFragment}e`,
          { width: 390, height: 844, touch: true });
        await phone.waitFor(() => !document.getElementById('steer').hidden && window.musternetz.epoch > 0);
        await phone.tap('#steer-pause');
        await phone.waitFor(() => window.musternetz.slowMotion && window.musternetz.slowMotion.paused);
        assert.equal((await steering(phone)).pause, 'Weiter');
        const fits = await phone.evaluate(() => [...document.querySelectorAll('#steer button')]
          .every((b) => { const r = b.getBoundingClientRect(); return r.right <= window.innerWidth && r.height >= 44; }));
        assert.equal(fits, true, 'every button on the screen, 44 px high');
        if (shot(`steering-${tag}-phone.png`)) await phone.screenshot(shot(`steering-${tag}-phone.png`));
        await phone.tap('#steer-end');
        await phone.waitFor(() => window.musternetz.bells >= 3, null, 10000);
        await phone.close();
      });
    });

    test('the Zeitlupe control during a run takes effect from the column reached', async (t) => {
      const running = (page) => page.waitFor(() => !document.getElementById('steer').hidden
        && window.musternetz.epoch > 1, null, 30000);
      await t.test('new seconds: the rest at their pace', async () => {
        // 600 seconds: a second a column.
        const { page } = await openPage(`#zeitlupe=600&keys=${DialogueFragment}e`);
        await running(page);
        await page.evaluate(() => { const field = document.getElementById('slow-seconds'); field.focus(); field.select(); });
        await page.keyboard.type('2');
        const changed = Date.now();
        await page.keyboard.press('Enter');
        await page.waitFor(() => window.musternetz.slowMotion && window.musternetz.slowMotion.seconds === 2);
        assert.equal(await focusedOnTerminal(page), true);
        await page.waitFor(() => window.musternetz.bells >= 3, null, 15000);
        const took = Date.now() - changed;
        assert.ok(took > 1000 && took < 8000, `the rest took ${took} ms`);
        await page.close();
      });
      await t.test('off, even from a pause: the rest at full speed, the buttons gone', async () => {
        const { page } = await openPage(`#zeitlupe=600&keys=${DialogueFragment}e`);
        await running(page);
        await page.click('#steer-pause');
        await page.waitFor(() => window.musternetz.slowMotion && window.musternetz.slowMotion.paused);
        await page.click('#slow');
        await page.waitFor(() => document.getElementById('steer').hidden);
        await page.waitFor(() => window.musternetz.bells >= 3, null, 10000);
        assert.equal(await focusedOnTerminal(page), true);
        await page.close();
      });
      await t.test('on during a run at full speed: it starts at the column reached', async () => {
        // The largest run: about a second at full speed, 640 columns.
        const answers = ['10', '8', '8', '10', '20', '32767', '51', '0.5'];
        const { page } = await openPage(`#keys=${answers.map((a) => `${a}%0D`).join('')}e`);
        const at = await page.evaluate(() => new Promise((resolve) => {
          document.getElementById('slow-seconds').value = '600';
          const poll = () => {
            if (window.musternetz.epoch > 0) {
              document.getElementById('slow').click();
              resolve(window.musternetz.epoch);
            } else {
              setTimeout(poll, 1);
            }
          };
          poll();
        }));
        await page.waitFor(() => window.musternetz.slowMotion && window.musternetz.slowMotion.seconds === 600);
        assert.equal((await steering(page)).shown, true);
        const from = await page.evaluate(() => window.musternetz.epoch);
        assert.ok(from < 32767 && at < 32767, `turned on at epoch ${at}, told at ${from}`);
        await new Promise((resolve) => { setTimeout(resolve, 1500); });
        const later = await page.evaluate(() => window.musternetz.epoch);
        // A column (51 epochs) a second or so, where full speed would have ended.
        assert.ok(later - from <= 4 * 51, `from epoch ${from} to ${later} in 1.5 s`);
        await page.click('#steer-end');
        await page.waitFor(() => window.musternetz.bells >= 3, null, 10000);
        await page.close();
      });
    });

    test('after each control the keys go to the program again, and none changes a control', async () => {
      const { page, errors } = await openPage();
      await rowStartsWith(page, 3, 'Wieviele Muster');
      const Prompt = 'Wieviele Muster soll das Netz erkennen, (1.. 10)? ';
      // Each control, used, and the seconds and the box after it.
      const controls = [
        ['the Zeitlupe box', () => page.click('#slow'), '20', true],
        ['its label', () => page.evaluate(() => document.getElementById('slow').closest('label').click()), '20', false],
        ['its label by the mouse', async () => {
          const [x, y] = await page.evaluate(() => {
            const r = document.getElementById('slow').closest('label').getBoundingClientRect();
            return [r.right - 4, r.top + r.height / 2];
          });
          await page.raw.mouse.click(x, y);
        }, '20', true],
        ['the seconds, changed', async () => {
          await page.click('#slow-seconds');
          await page.evaluate(() => document.getElementById('slow-seconds').select());
          await page.keyboard.type('7');
          await page.keyboard.press('Enter');
        }, '7', true],
        ['Bildschirmtasten', () => page.click('#show-keys'), '7', true],
        ['Vorlesemodus', () => page.click('#reader'), '7', true],
        ['Link kopieren (not yet: no editor)', () => page.click('#share'), '7', true],
      ];
      let typed = '';
      for (const [name, use, seconds, checked] of controls) {
        await use();
        assert.equal(await focusedOnTerminal(page), true, `after ${name}`);
        // A digit: the program's, not the field's.
        await page.keyboard.type('1');
        typed += '1';
        await rowIs(page, 3, Prompt + typed);
        assert.deepEqual(await page.evaluate(() => [document.getElementById('slow-seconds').value,
          document.getElementById('slow').checked]), [seconds, checked], `after ${name}`);
      }
      assert.equal(await page.text('#status'), 'Einen Link zur Lektion gibt es, sobald der Mustereditor offen ist.');
      assert.deepEqual(errors, []);
      await page.close();
    });

    test('a tap or a drag in the editor draws with the editor\'s own keys, as typed in the terminal', async (t) => {
      const { page, errors } = await openPage(`#keys=${DialogueFragment}`, { width: 820, height: 1180, touch: true });
      await rowStartsWith(page, 3, 'Muster-Nr.: 1');
      await settled(page);
      const tap = async (row, column) => page.raw.touchscreen.tap(...await cellCentre(page, row, column));
      // From the top left: two right and toggle; eight down to the teacher
      // row, one left, toggle; six up, one left, toggle, and two cells
      // along that were empty (the set ones between stay).
      const keys = '665' + '2222222245' + '88888845' + '665' + '665';
      await t.test('a tap on a cell toggles it, and on a teacher mark', async () => {
        await tap(6, 3);
        await rowIs(page, 6, '║  █  ║');
        await tap(15, 7);
        await rowIs(page, 15, ' ---> ■■__');
        assert.equal(await focusedOnTerminal(page), true);
      });
      await t.test('a finger\'s drag sets every cell it enters to what its first one became', async () => {
        await touchStroke(page, [[8, 1], [8, 5], [8, 1], [8, 3]]);
        await rowIs(page, 8, '║█████║');
        await page.waitFor(() => window.musternetz.pointing === 0 && window.musternetz.queued === 0);
        await settled(page);
        const rows = await screenRows(page);
        assert.deepEqual(rows.slice(6, 10), ['║  █  ║', '║  █  ║', '║█████║', '║█   █║']);
        if (shot(`drawn-${tag}-820.png`)) await page.screenshot(shot(`drawn-${tag}-820.png`));
      });
      await t.test('a tap beside the grid types nothing', async () => {
        const before = await page.evaluate(() => window.recorded.bytes.length);
        await tap(5, 3);  // the frame
        await tap(10, 30);  // beside the grid
        await new Promise((resolve) => { setTimeout(resolve, 300); });
        assert.equal(await page.evaluate(() => window.recorded.bytes.length), before);
      });
      await t.test('every byte is the native program\'s for the same keys typed', async () => {
        await page.evaluate(() => window.term.focus());
        await page.keyboard.type('e');
        await page.waitFor(() => window.musternetz.atWait, null, 60000);
        await page.keyboard.press('Enter');
        await rowStartsWith(page, 3, 'Muster-Nr.: 1');
        await page.keyboard.type('e');
        await page.waitFor(() => window.musternetz.state === 'ended');
        const written = Buffer.from(await page.evaluate(() => window.recorded.bytes));
        const typedKeys = Dialogue.map((a) => a + '\r').join('') + keys + 'e\re';
        assert.equal(writtenWithoutPlot(written), nativeBytes(typedKeys));
      });
      assert.deepEqual(errors, []);
      await page.close();
    });

    test('Link kopieren: a link that brings the lesson back in a fresh page', async (t) => {
      // Draws in the editor, copies the link, opens it afresh; that page's
      // link (from its own program) is the same, and so is what it shows.
      async function roundTrip(answers, draw, seconds, insight = false) {
        const { page, errors } = await openPage(`#${insight ? 'einblick=1&' : ''}zeitlupe=${seconds}`
          + `&keys=${answers.map((a) => `${a}%0D`).join('')}`);
        await rowStartsWith(page, 3, 'Muster-Nr.: 1');
        await settled(page);
        await draw(page);
        await page.waitFor(() => window.musternetz.pointing === 0);
        await settled(page);
        await page.click('#share');
        await page.waitFor(() => !document.getElementById('share-link').hidden);
        const link = await page.evaluate(() => document.getElementById('share-link').value);
        assert.match(await page.text('#status'), /^Link zur Lektion kopiert \(\d+ Zeichen\)\.$|markiert/);
        if (seconds > 0 && shot(`link-${tag}-960.png`)) await page.screenshot(shot(`link-${tag}-960.png`));
        // Pattern 1 at the top left, as the link's page opens.
        await page.evaluate(() => window.term.focus());
        await page.keyboard.type('-'.repeat(10) + '8'.repeat(12) + '4'.repeat(10));
        await settled(page);
        const drawn = (await screenRows(page)).slice(0, 17);
        await page.close();
        const { page: fresh, errors: freshErrors } = await openPage(link.slice(link.indexOf('#')));
        await rowStartsWith(fresh, 3, 'Muster-Nr.: 1');
        await settled(fresh);
        assert.deepEqual((await screenRows(fresh)).slice(0, 17), drawn);
        assert.equal(await fresh.text('#status'), '');
        assert.deepEqual(await fresh.evaluate(() => [document.getElementById('slow').checked,
          document.getElementById('slow-seconds').value]), [seconds > 0, String(seconds > 0 ? seconds : 20)]);
        assert.equal(await fresh.evaluate(() => window.musternetz.insightOn), insight);
        await fresh.click('#share');
        await fresh.waitFor(() => !document.getElementById('share-link').hidden);
        assert.equal(await fresh.evaluate(() => document.getElementById('share-link').value), link);
        assert.deepEqual(errors.concat(freshErrors), []);
        await fresh.close();
        return link;
      }
      await t.test('the README letters, drawn on and with teacher marks changed', async () => {
        const link = await roundTrip(Dialogue, async (page) => {
          await page.raw.mouse.click(...await cellCentre(page, 6, 1));
          await stroke(page, [[13, 1], [13, 5]]);
          await page.raw.mouse.click(...await cellCentre(page, 15, 9));
          await page.evaluate(() => window.term.focus());
          await page.keyboard.type('++');
          await page.waitFor(() => window.musternetz.queued === 0);
          await rowStartsWith(page, 3, 'Muster-Nr.: 3');
          await page.raw.mouse.click(...await cellCentre(page, 7, 2));
        }, 7, true);
        assert.match(link, new RegExp(`^${origin}/#antworten=4,5,8,4,6,600,1,0\\.5&muster=[\\w-]{30}&zeitlupe=7&einblick=1$`));
      });
      await t.test('ten patterns of 8 x 8 in a link for a chat', async () => {
        const link = await roundTrip(['10', '8', '8', '10', '20', '-3', '-2', '0.1'], async (page) => {
          await page.keyboard.type('565+5626265+++++++++5');
        }, 0);
        assert.ok(link.length < 300, `${link.length} characters: ${link}`);
        assert.match(link, /#antworten=10,8,8,10,20,-3,-2,0\.1&muster=[\w-]{124}&zeitlupe=0$/);
      });
    });

    test('every link sets the slow motion as it says; the same link again starts afresh', async () => {
      const { page, errors } = await openPage('#zeitlupe=5&keys=4%0D');
      const slowMotion = () => page.evaluate(() => [document.getElementById('slow').checked,
        document.getElementById('slow-seconds').value]);
      await rowStartsWith(page, 4, 'Welches X-Format');
      assert.deepEqual(await slowMotion(), [true, '5']);
      assert.equal(await page.evaluate(() => window.location.hash), '', 'the fragment is taken');
      const open = async (hash) => {
        await page.evaluate((h) => { window.recorded.bytes = []; window.location.hash = h; }, hash);
        await page.waitFor(() => window.recorded.bytes.length > 0);
        await rowStartsWith(page, 4, 'Welches X-Format');
      };
      await open('#keys=4%0D');
      assert.deepEqual(await slowMotion(), [false, '20'], 'nothing said: the page\'s default');
      await open('#zeitlupe=9&keys=4%0D');
      assert.deepEqual(await slowMotion(), [true, '9']);
      await open('#zeitlupe=0&keys=4%0D');
      assert.deepEqual(await slowMotion(), [false, '20'], 'zeitlupe=0: off');
      await page.evaluate(() => window.term.focus());
      await typeAnswer(page, '5');
      await rowStartsWith(page, 5, 'Welches Y-Format');
      await open('#zeitlupe=0&keys=4%0D');
      assert.equal((await screenRows(page))[5], '', 'the same link again: a fresh run');
      await page.raw.reload();
      await page.waitFor(() => window.musternetz && window.musternetz.state === 'running');
      await rowStartsWith(page, 4, 'Welches X-Format');
      assert.equal((await screenRows(page))[3], 'Wieviele Muster soll das Netz erkennen, (1.. 10)? 4');
      assert.deepEqual(errors, []);
      await page.close();
    });

    test('a broken or hostile lesson link is refused in German, and nothing of it is run', async (t) => {
      const Answers = 'antworten=4,5,8,4,6,600,1,0.5';
      const refused = (why) => `Der Link zur Lektion ist beschädigt: ${why}. Nichts davon wurde ausgeführt.`;
      const cases = [
        { name: 'not base64url', hash: `#${Answers}&muster=${'!'.repeat(30)}`, why: '#muster=… ist nicht base64url' },
        { name: 'too short', hash: `#${Answers}&muster=AAAA`, why: '#muster=… hat 4 statt 30 Zeichen' },
        { name: 'huge', hash: `#${Answers}&muster=${'A'.repeat(60000)}`, why: '#muster=… hat über 9999 statt 30 Zeichen' },
        { name: 'bits after the last pattern', hash: `#${Answers}&muster=${'A'.repeat(29)}B`,
          why: '#muster=… hat Bits nach dem letzten Muster' },
        { name: 'patterns without answers', hash: '#muster=AAAA', why: '#muster=… ohne #antworten=…' },
        { name: 'too few answers', hash: '#antworten=4,5', why: '#antworten=… hat 2 statt 8 Antworten' },
        { name: 'eleven patterns', hash: '#antworten=11,5,8,4,6,600,1,0.5',
          why: 'die Antwort Muster ist keine Zahl von 1 bis 10' },
        { name: 'no number', hash: '#antworten=4,5,8,4,6,6E2,1,0.5', why: 'die Antwort Epochen ist keine Zahl von -32768 bis 32767' },
        { name: 'epochs beyond 16 bits', hash: '#antworten=4,5,8,4,6,40000,1,0.5',
          why: 'die Antwort Epochen ist keine Zahl von -32768 bis 32767' },
        { name: 'a rate above 1', hash: '#antworten=4,5,8,4,6,600,1,1.5', why: 'die Lernrate ist keine Zahl von 0 bis 1' },
        { name: 'a rate that is no number', hash: '#antworten=4,5,8,4,6,600,1,%0D5', why: 'die Lernrate ist keine Zahl von 0 bis 1' },
        { name: 'answers too long', hash: `#antworten=${'4,'.repeat(150)}`, why: '#antworten=… ist zu lang' },
        { name: 'its keys and slow motion not taken either', hash: `#zeitlupe=5&keys=4%0D&antworten=4,5,8,4,6,600,1,x`,
          why: 'die Lernrate ist keine Zahl von 0 bis 1' },
      ];
      const { page, errors } = await openPage(cases[0].hash);
      for (const [i, c] of cases.entries()) {
        await t.test(c.name, async () => {
          if (i > 0) {
            await page.evaluate((hash) => { window.recorded.bytes = []; window.location.hash = hash; }, c.hash);
            await page.waitFor(() => window.recorded.bytes.length > 0);
          }
          await rowStartsWith(page, 3, 'Wieviele Muster');
          // The same line said again is cleared a moment first, to be announced.
          await page.waitFor(() => document.getElementById('status').textContent !== '');
          assert.equal(await page.text('#status'), refused(c.why));
          await settled(page);
          assert.equal((await screenRows(page))[3], 'Wieviele Muster soll das Netz erkennen, (1.. 10)?');
          assert.equal(await page.evaluate(() => document.getElementById('slow').checked), false);
        });
      }
      assert.deepEqual(errors, []);
      await page.close();
    });

    test('a phone: on-screen keys type into the editor, the font fills the width', async (t) => {
      const { page } = await openPage(`#keys=${DialogueFragment}`, { width: 390, height: 844, touch: true });
      await rowStartsWith(page, 3, 'Muster-Nr.: 1');
      await settled(page);
      await t.test('the keys are there and the screen fits 67 columns in the largest font', async () => {
        const fit = await page.evaluate(() => {
          const cells = document.querySelector('.xterm-screen');
          return {
            keys: !document.getElementById('keys').hidden,
            font: window.musternetz.fontSize,
            screen: document.getElementById('screen').getBoundingClientRect().width,
            cell: cells.offsetWidth / 80,
            page: window.innerWidth,
          };
        });
        assert.equal(fit.keys, true);
        assert.ok(67 * fit.cell <= fit.page, `67 columns of ${fit.cell} px fit ${fit.page} px`);
        assert.ok(67 * fit.cell * (fit.font + 1) / fit.font > fit.page * 0.98,
          `one size more (font ${fit.font + 1}) would not fit`);
        assert.ok(fit.screen >= 67 * fit.cell - 1);
        // Upright, the line about turning the phone is there only below 9 px.
        assert.equal(await page.evaluate(() => !document.getElementById('turn').hidden), fit.font < 9);
      });
      await t.test('the keys type what the keyboard would, and keep the focus where it is', async () => {
        const before = await page.evaluate(() => document.activeElement === window.term.textarea);
        for (const key of ['6', '5', '2', '5']) {
          const button = `#keys button[data-bytes="${key}"]`;
          await page.tap(button);
        }
        await settled(page);
        const rows = await screenRows(page);
        assert.deepEqual(rows.slice(6, 8), ['║ █   ║', '║ ██  ║']);
        assert.equal(await page.evaluate(() => document.activeElement === window.term.textarea), before);
        assert.equal(await page.evaluate(() => window.term.textarea.getAttribute('inputmode')), 'none');
        if (shot(`phone-portrait-${tag}.png`)) await page.screenshot(shot(`phone-portrait-${tag}.png`));
      });
      await page.close();
      await t.test('a phone upright is asked to be turned only where turned the font is larger', async () => {
        // Each phone upright, then turned: its font, and the line (340 x 420:
        // a small window, which turned gets no larger font).
        const seen = {};
        for (const [width, height] of [[320, 568], [360, 740], [390, 844], [340, 420]]) {
          const { page: phone } = await openPage(`#keys=${DialogueFragment}`, { width, height, touch: true });
          await rowStartsWith(phone, 3, 'Muster-Nr.: 1');
          await settled(phone);
          const state = () => phone.evaluate(() => [window.musternetz.fontSize,
            document.getElementById('turn').hidden ? '' : document.getElementById('turn').textContent]);
          const [upright, line] = await state();
          await phone.resize(height, width);
          await frames(phone);
          const [across, lineAcross] = await state();
          seen[`${width} x ${height}`] = { smaller: upright < 9, line, larger: across > upright, lineAcross };
          await phone.close();
        }
        const Turn = 'Quer gehalten wird die Schrift größer.';
        assert.deepEqual(seen, {
          '320 x 568': { smaller: true, line: Turn, larger: true, lineAcross: '' },
          '360 x 740': { smaller: true, line: Turn, larger: true, lineAcross: '' },
          '390 x 844': { smaller: false, line: '', larger: true, lineAcross: '' },
          '340 x 420': { smaller: true, line: '', larger: false, lineAcross: '' },
        });
      });
      if (shot(`phone-landscape-${tag}.png`)) {
        const { page: wide } = await openPage(`#keys=${DialogueFragment}`, { width: 844, height: 390, touch: true });
        await rowStartsWith(wide, 3, 'Muster-Nr.: 1');
        await settled(wide);
        await wide.screenshot(shot(`phone-landscape-${tag}.png`));
        await wide.close();
      }
    });

    // ---- Einblick: the inside view beside the plot ----

    // The inside view as the page shows it: whether, where, in what font;
    // the snapshot it took from the program; its table's text.
    const insightShown = (page) => page.evaluate(() => {
      const box = document.getElementById('insight');
      const rect = (id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
      };
      const texts = (selector) => [...box.querySelectorAll(selector)].map((e) => e.textContent);
      return {
        shown: !box.hidden && box.getClientRects().length > 0,
        // Only the line that the window is too small for it.
        noRoom: getComputedStyle(box.querySelector('.no-room')).display !== 'none'
          && getComputedStyle(document.getElementById('insight-answers')).display === 'none',
        pressed: document.getElementById('insight-toggle').getAttribute('aria-pressed'),
        snapshot: window.musternetz.insight,
        when: document.getElementById('insight-when').textContent,
        box: rect('insight'),
        screen: rect('screen'),
        legend: rect('legend'),
        font: parseFloat(getComputedStyle(box).fontSize),
        answers: texts('.answer'),
        targets: texts('.target'),
        errors: texts('tbody td:last-child'),
        total: texts('tfoot td').join(),
      };
    });

    // Where the canvases do not show the weights of snapshot (the native
    // program's): each field's square (the bounding box of what is drawn in
    // the field) is to be centred, its area the field's times |w| over the
    // value of a full field that the view names (at most all of it), and in
    // its colour: light blue or light red by the sign for a hidden unit's
    // weight, the plot's colour for an output unit's.
    const fieldFaults = (page, snapshot) => page.evaluate(([s, palette]) => {
      const layout = window.musternetz.insightLayout;
      const full = (id) => Number(document.getElementById(id).textContent
        .match(/ein volles Feld: (\d+(?:,\d+)?) oder mehr/)[1].replace(',', '.'));
      const faults = [];
      const check = (canvas, name, x, y, field, w, value, rgb) => {
        const inner = field - 1;
        const data = canvas.getContext('2d').getImageData(x, y, inner, inner).data;
        const box = { left: inner, right: -1, top: inner, bottom: -1, colour: null };
        for (let v = 0; v < inner; ++v) {
          for (let u = 0; u < inner; ++u) {
            const i = 4 * (v * inner + u);
            if (data[i] === 30 && data[i + 1] === 30 && data[i + 2] === 30) continue;
            if (box.colour === null) box.colour = [data[i], data[i + 1], data[i + 2]].join();
            box.left = Math.min(box.left, u);
            box.right = Math.max(box.right, u);
            box.top = Math.min(box.top, v);
            box.bottom = Math.max(box.bottom, v);
          }
        }
        const edge = Math.round(inner * Math.sqrt(Math.min(1, Math.abs(w) / value)));
        const across = Math.max(0, box.right - box.left + 1);
        const down = Math.max(0, box.bottom - box.top + 1);
        if (across !== edge || down !== edge) {
          faults.push(`${name} (${w}): ${across} x ${down} px, not ${edge}`);
        } else if (edge > 0 && (box.colour !== rgb.join() || Math.abs(box.left + edge / 2 - inner / 2) > 0.5
          || Math.abs(box.top + edge / 2 - inner / 2) > 0.5)) {
          faults.push(`${name} (${w}): ${box.colour} at ${box.left}, ${box.top}`);
        }
      };
      const { gridWidth: width, hidden, outputs } = s;
      const cells = s.gridWidth * s.gridHeight;
      const hiddenCanvas = document.getElementById('insight-hidden');
      const hiddenFull = full('insight-hidden-scale');
      const { field } = layout.hidden;
      for (let j = 1; j <= hidden; ++j) {
        const unit = layout.hidden.units[j - 1];
        for (let c = 0; c <= cells; ++c) {
          const w = s.hiddenWeights[(j - 1) * (cells + 1) + c];
          const x = c === 0 ? unit.biasX : unit.x + ((c - 1) % width) * field;
          const y = c === 0 ? unit.y : unit.y + Math.floor((c - 1) / width) * field;
          check(hiddenCanvas, `hidden unit ${j}, cell ${c}`, x, y, field, w, hiddenFull, palette[w >= 0 ? 9 : 12]);
        }
      }
      const outputCanvas = document.getElementById('insight-output');
      const outputFull = full('insight-output-scale');
      const { output } = layout;
      for (let k = 1; k <= outputs; ++k) {
        for (let j = 0; j <= hidden; ++j) {
          const w = s.outputWeights[(k - 1) * (hidden + 1) + j];
          const x = j === 0 ? output.biasX : output.labelWidth + (j - 1) * output.field;
          check(outputCanvas, `output unit ${k}, hidden unit ${j}`, x, (k - 1) * output.rowHeight, output.field, w,
            outputFull, palette[k]);
        }
      }
      return faults;
    }, [snapshot, Vga]);

    const TwoDecimals = new Intl.NumberFormat('de-DE', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    const FourDecimals = new Intl.NumberFormat('de-DE', { minimumFractionDigits: 4, maximumFractionDigits: 4 });

    // The view at the wait against the native program's network at the end:
    // the snapshot taken to the bit, the table's text as it names it, the
    // weights as drawn.
    async function sameAsNative(page, native) {
      const view = await insightShown(page);
      const s = view.snapshot;
      const n = native.snapshot;
      for (const field of ['gridWidth', 'gridHeight', 'hidden', 'outputs', 'patterns', 'epoch', 'lastEpoch',
        'protocolEpochs', 'totalError', 'hiddenWeights', 'outputWeights', 'answers', 'targets', 'errors', 'curveEpochs', 'curveErrors']) {
        assert.deepEqual(s[field], n[field], field);
      }
      assert.equal(s.protocolEpochs, n.curveEpochs.length);
      assert.equal(view.when, `Nach Epoche ${n.lastEpoch} von ${n.lastEpoch}`);
      assert.deepEqual(view.answers, n.answers.map((v) => TwoDecimals.format(v)));
      assert.deepEqual(view.targets, n.targets.map((v) => TwoDecimals.format(v)));
      assert.deepEqual(view.errors, n.errors.map((v) => FourDecimals.format(v)));
      assert.equal(view.total, FourDecimals.format(n.totalError));
      assert.deepEqual(await fieldFaults(page, n), []);
      return view;
    }

    // Als CSV speichern: the file it downloads, as bytes.
    async function savedCsv(page) {
      const before = await page.evaluate(() => window.saved.length);
      const real = page.kind === 'playwright' && await page.evaluate(() => window.keepDownloads === true);
      const download = real ? page.raw.waitForEvent('download') : null;
      await page.click('#insight-csv');
      await page.waitFor((n) => window.saved.length > n && window.saved.at(-1).download !== null, before);
      const { name, bytes } = await page.evaluate(async () => {
        const saved = window.saved.at(-1);
        const data = new Uint8Array(await saved.blob.arrayBuffer());
        let text = '';
        for (let i = 0; i < data.length; i += 8192) text += String.fromCharCode(...data.subarray(i, i + 8192));
        return { name: saved.download, bytes: btoa(text) };
      });
      const file = Buffer.from(bytes, 'base64');
      if (download) {
        // Chromium downloads it for real: the same name and bytes.
        const real = await download;
        assert.equal(real.suggestedFilename(), name);
        assert.deepEqual(fs.readFileSync(await real.path()), file);
      }
      assert.equal(name, 'musternetz-einblick.csv');
      return file;
    }

    const insightInit = (keep) => [insightCounter, downloadCatcher].concat(keep ? [() => { window.keepDownloads = true; }] : []);
    const atWait = (page) => page.waitFor(() => window.musternetz.atWait && window.musternetz.flashing === 0, null, 60000);

    test('Einblick: beside the plot with its numbers, the native program\'s; under it on a phone; the plot unchanged', async (t) => {
      const keys = Dialogue.map((a) => `${a}\r`).join('') + 'e\re';
      const native = nativeInsight(keys);
      const { page, errors } = await openPage(`#einblick=1&keys=${DialogueFragment}e`,
        { width: 1920, height: 1080, init: insightInit(kind.name === 'Chromium') });
      await atWait(page);
      await frames(page);
      await t.test('at the wait: beside the legend, as high as the room, nothing cut off', async () => {
        const view = await insightShown(page);
        assert.deepEqual([view.shown, view.noRoom, view.pressed], [true, false, 'true']);
        assert.ok(view.box.left >= view.legend.right && view.legend.left >= view.screen.right, JSON.stringify(view));
        assert.equal(view.box.top, view.screen.top);
        assert.ok(view.box.height >= view.screen.height);
        assert.deepEqual(await cutOff(page), []);
        if (shot(`insight-${tag}-1920.png`)) await page.screenshot(shot(`insight-${tag}-1920.png`));
      });
      await t.test('the numbers are the native program\'s, named with a decimal comma; the weights drawn to scale', async () => {
        await sameAsNative(page, native);
        // Once, at the end of training: at full speed nothing before it.
        assert.equal(await page.evaluate(() => window.calls._PageInsight), 1);
      });
      await t.test('Als CSV speichern: the native program\'s protocol record, byte for byte', async () => {
        const csv = await savedCsv(page);
        assert.ok(csv.toString('latin1').startsWith('Epoche;Muster;Ausgabe 1;Ausgabe 2;Ausgabe 3;Ausgabe 4;Ziel 1;'));
        assert.deepEqual(csv, native.csv);
        assert.match(await page.text('#status'), /^Das Protokoll \(2404 Zeilen\) wird als musternetz-einblick\.csv gespeichert\.$/);
        assert.equal(await focusedOnTerminal(page), true);
      });
      await t.test('the plot keeps its pixels; the button takes the view away and brings it back', async () => {
        const faults = async () => {
          const shown = await shownPlot(page);
          const factor = shown.width / 640;
          assert.ok(Number.isInteger(factor), `a plot ${shown.width} px wide`);
          return scalingFaults(native.frame, shown, factor).slice(0, 5);
        };
        assert.equal((await canvasIndices(page)).compare(native.frame), 0);
        assert.deepEqual(await faults(), []);
        await page.click('#insight-toggle');
        await frames(page);
        const off = await insightShown(page);
        assert.deepEqual([off.shown, off.pressed, off.screen.width], [false, 'false', 1280]);
        assert.deepEqual(await faults(), []);
        assert.equal(await focusedOnTerminal(page), true);
        await page.click('#insight-toggle');
        await frames(page);
        assert.equal((await insightShown(page)).shown, true);
        assert.deepEqual(await faults(), []);
        assert.deepEqual(await cutOff(page), []);
      });
      await t.test('every size: the view beside or under the plot, nothing cut off, the plot\'s pixels as without it', async () => {
        const placed = {};
        for (const size of Sizes) {
          await page.resize(size.width, size.height);
          if (await page.evaluate(() => !document.getElementById('keys').hidden) !== size.keys) {
            await page.evaluate(() => { document.getElementById('show-keys').click(); });
          }
          await frames(page);
          assert.deepEqual(await cutOff(page), [], size.name);
          const view = await insightShown(page);
          assert.equal(view.shown, true, size.name);
          assert.equal(view.noRoom, size.width < 360 || size.height < 360, size.name);
          placed[size.name] = view.box.left >= view.screen.right ? 'beside' : view.box.top >= view.screen.bottom ? 'under' : 'over';
          const shown = await shownPlot(page);
          const factor = shown.width / 640;
          const faults = Number.isInteger(factor) ? scalingFaults(native.frame, shown, factor) : poolingFaults(native.frame, shown);
          assert.deepEqual(faults.slice(0, 5), [], size.name);
        }
        assert.deepEqual(Object.values(placed).filter((p) => p === 'over'), [], JSON.stringify(placed));
        assert.deepEqual([placed['phone upright'], placed.desktop, placed['small phone across']], ['under', 'beside', 'beside']);
        await page.resize(1920, 1080);
        await page.evaluate(() => { if (!document.getElementById('keys').hidden) document.getElementById('show-keys').click(); });
        await frames(page);
      });
      await t.test('Vollbild: the view in the projector\'s large text, the plot by whole factors, nothing cut off', async () => {
        await page.click('#projector');
        await page.waitFor(() => window.musternetz.projector && document.fullscreenElement !== null);
        await frames(page);
        const view = await insightShown(page);
        assert.equal(view.shown, true);
        assert.ok(view.font >= 24, `the view's text ${view.font} px`);
        assert.equal((await shownPlot(page)).width % 640, 0);
        assert.deepEqual(await cutOff(page), []);
        assert.deepEqual(await fieldFaults(page, native.snapshot), []);
        if (shot(`insight-${tag}-projector.png`)) await page.screenshot(shot(`insight-${tag}-projector.png`));
        await page.click('#projector');
        await page.waitFor(() => !window.musternetz.projector && document.fullscreenElement === null);
      });
      await t.test('Enter: the editor again, without the view and its button, which stays on', async () => {
        await page.keyboard.press('Enter');
        await rowStartsWith(page, 3, 'Muster-Nr.: 1');
        await settled(page);
        await frames(page);
        assert.deepEqual(await page.evaluate(() => [document.getElementById('insight').hidden,
          document.getElementById('insight-toggle').hidden, window.musternetz.insightOn]), [true, true, true]);
        assert.deepEqual(await cutOff(page), []);
      });
      await t.test('S in the editor with the view on: the hidden units\' bars beside the answer', async () => {
        await page.keyboard.press('s');
        await rowStartsWith(page, 3, 'Muster-Nr.: 1            Hidden-Units (Muster 1):');
        await settled(page);
        const rows = await screenRows(page);
        // The six hidden units of the dialogue, each with its bar and value.
        for (let j = 1; j <= 6; ++j) assert.match(rows[3 + j], new RegExp(`^.{25}H ${j} [\u2588\u258c ]{20} [01],\\d\\d$`), rows[3 + j]);
        assert.match(rows[3 + 7] || '', /^(?!.{25}H)/);
      });
      assert.deepEqual(errors, []);
      await page.close();

      await t.test('a phone upright: under the plot and its legend, the plot pooled as ever, nothing cut off', async () => {
        const { page: phone, errors: phoneErrors } = await openPage(`#einblick=1&keys=${DialogueFragment}e`,
          { width: 390, height: 844, touch: true, init: insightInit(false) });
        await atWait(phone);
        await frames(phone);
        const view = await insightShown(phone);
        assert.equal(view.shown, true);
        assert.ok(view.box.top >= view.screen.bottom && view.box.top >= view.legend.bottom, JSON.stringify(view));
        assert.ok(view.box.left >= 0 && view.box.right <= 390, JSON.stringify(view.box));
        assert.deepEqual(await cutOff(phone), []);
        assert.deepEqual(poolingFaults(native.frame, await shownPlot(phone)).slice(0, 5), []);
        await sameAsNative(phone, native);
        if (shot(`insight-${tag}-phone.png`)) await phone.screenshot(shot(`insight-${tag}-phone.png`));
        assert.deepEqual(phoneErrors, []);
        await phone.close();
      });
    });

    test('Einblick in the slow motion: a snapshot with every column shown, none while it is off', async (t) => {
      // 2 patterns of 3 x 3, 2 outputs, 3 hidden units, epochs 0 to 20, a column each.
      const answers = ['2', '3', '3', '2', '3', '20', '1', '0.5'];
      const fragment = answers.map((a) => `${a}%0D`).join('');
      const native = nativeInsight(answers.map((a) => `${a}\r`).join('') + 'e\re');
      await t.test('each step of the paused slow motion brings the network of the column it draws', async () => {
        const { page, errors } = await openPage(`#einblick=1&zeitlupe=600&keys=${fragment}e`,
          { width: 1366, height: 768, init: insightInit(false) });
        await page.waitFor(() => !document.getElementById('steer').hidden && window.musternetz.insight
          && window.musternetz.insight.epoch >= 0, null, 60000);
        await page.click('#steer-pause');
        await page.waitFor(() => window.musternetz.slowMotion && window.musternetz.slowMotion.paused);
        await new Promise((resolve) => { setTimeout(resolve, 600); });
        let { epoch } = await page.evaluate(() => window.musternetz.insight);
        assert.equal(await page.evaluate(() => window.musternetz.epoch), epoch);
        for (let step = 1; step <= 3; ++step) {
          await page.click('#steer-step');
          await page.waitFor((e) => window.musternetz.insight.epoch === e + 1, epoch);
          epoch += 1;
          const view = await insightShown(page);
          assert.equal(view.when, `Nach Epoche ${epoch} von 20`);
          assert.deepEqual(view.snapshot.curveEpochs, Array.from({ length: epoch + 1 }, (_, e) => e));
          // The curve so far is the native run's up to this column.
          assert.deepEqual(view.snapshot.curveErrors, native.snapshot.curveErrors.slice(0, epoch + 1));
        }
        await page.click('#steer-end');
        await atWait(page);
        await sameAsNative(page, native);
        assert.deepEqual(await savedCsv(page), native.csv);
        assert.deepEqual(errors, []);
        await page.close();
      });
      await t.test('running through, one snapshot a column at the most', async () => {
        const { page, errors } = await openPage(`#einblick=1&zeitlupe=3&keys=${fragment}e`, { init: insightInit(false) });
        await atWait(page);
        const calls = await page.evaluate(() => window.calls._PageInsight);
        assert.ok(calls >= 10 && calls <= 21, `${calls} snapshots for 21 columns`);
        // Taking them changed nothing of the run: its picture and its network
        // at the end are the native program's.
        assert.equal((await canvasIndices(page)).compare(native.frame), 0);
        await sameAsNative(page, native);
        assert.deepEqual(errors, []);
        await page.close();
      });
      await t.test('off: the program is never asked; switched on at the wait, the network at the end', async () => {
        const { page, errors } = await openPage(`#zeitlupe=2&keys=${fragment}e`, { init: insightInit(false) });
        await atWait(page);
        assert.deepEqual(await page.evaluate(() => window.calls),
          { _PageInsight: 0, _PageInsightVersion: 0, _PageEpochTrained: 0, _PageProtocolCsv: 0 });
        assert.equal((await insightShown(page)).shown, false);
        await page.click('#insight-toggle');
        await page.waitFor(() => window.musternetz.insight !== null);
        await frames(page);
        await sameAsNative(page, native);
        assert.equal(await page.evaluate(() => window.calls._PageInsight), 1);
        assert.deepEqual(errors, []);
        await page.close();
      });
    });

    test('Einblick: a long curve thinned out to 640 points, its first, last, highest and lowest among them', async () => {
      // One pattern of 2 x 1, epochs 0 to 2000, each a protocol epoch.
      const answers = ['1', '2', '1', '1', '1', '2000', '1', '0.5'];
      const native = nativeInsight(answers.map((a) => `${a}\r`).join('') + 'e\re');
      const { page, errors } = await openPage(`#einblick=1&keys=${answers.map((a) => `${a}%0D`).join('')}e`,
        { init: insightInit(false) });
      await atWait(page);
      const { snapshot: s } = await insightShown(page);
      const epochs = native.snapshot.curveEpochs;
      const sums = native.snapshot.curveErrors;
      assert.equal(epochs.length, 2001);
      assert.equal(s.protocolEpochs, 2001);
      assert.ok(s.curveEpochs.length <= 640 && s.curveEpochs.length >= 600, `${s.curveEpochs.length} points`);
      // Each point one of the native curve's, in order, none far from the last.
      let at = -1;
      for (const [i, e] of s.curveEpochs.entries()) {
        assert.ok(e > at && e - at <= 2 * Math.ceil(2001 / 319), `point ${i}: epoch ${e} after ${at}`);
        assert.equal(s.curveErrors[i], sums[e], `point ${i}, epoch ${e}`);
        at = e;
      }
      assert.deepEqual([s.curveEpochs[0], s.curveEpochs.at(-1)], [0, 2000]);
      for (const extreme of [Math.max(...sums), Math.min(...sums)]) assert.ok(s.curveErrors.includes(extreme));
      assert.match(await page.text('#insight-curve-scale'), /^Epochen 0 bis 2000, Summe 0 bis [\d,]+; 2001 Protokoll-Epochen\.$/);
      assert.deepEqual(await savedCsv(page), native.csv);
      assert.deepEqual(errors, []);
      await page.close();
    });
  });
}
