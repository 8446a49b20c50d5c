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

let server;
let origin;
let native;  // { bytes, frame } of the native run
// Sites with one file missing or broken: { name: origin }.
const brokenSites = {};
const brokenServers = [];
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'musternetz-page-'));

// A copy of the page's folder with file replaced by content (null: left out).
async function brokenSite(file, content) {
  const dir = path.join(scratch, file.replace(/\W/g, '_') + (content === null ? '-missing' : '-broken'));
  fs.cpSync(Site, dir, { recursive: true });
  if (content === null) fs.rmSync(path.join(dir, file)); else fs.writeFileSync(path.join(dir, file), content);
  const s = await serve(dir, 0);
  brokenServers.push(s);
  return `http://127.0.0.1:${s.address().port}`;
}

before(async () => {
  assert.ok(Site && fs.existsSync(path.join(Site, 'index.html')), 'the page is built (make web)');
  const frameFile = path.join(scratch, 'framebuffer');
  const bytes = execFileSync(NativeRun, [frameFile], { input: AllKeys });
  native = { bytes, frame: fs.readFileSync(frameFile) };
  server = await serve(Site, 0);
  origin = `http://127.0.0.1:${server.address().port}`;
  brokenSites.wasmMissing = await brokenSite('musternetz.wasm', null);
  brokenSites.wasmNotWasm = await brokenSite('musternetz.wasm', '<html>not here</html>\n');
  brokenSites.scriptMissing = await brokenSite('musternetz.js', null);
  brokenSites.xtermMissing = await brokenSite('xterm.js', null);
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
      const { page, requests, errors } = await openPage('', { width: 1920, height: 1080 });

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

      await t.test('the trained network answers each letter with its own unit', async () => {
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
          assert.equal(await page.text('#status'), c.status);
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

    test('a long run: the line under the terminal counts the epochs until the wait', async () => {
      // The visible columns stretched over three seconds, the rest at full speed.
      const answers = ['1', '8', '8', '1', '20', '32767', '1', '0.5'];
      const { page, errors } = await openPage(`#zeitlupe=3&keys=${answers.map((a) => `${a}%0D`).join('')}`);
      await rowStartsWith(page, 3, 'Muster-Nr.: 1');
      await page.evaluate(() => window.term.focus());
      await page.keyboard.type('e');
      const epochShown = (least) => {
        const m = document.getElementById('status').textContent.match(/^Training läuft: Epoche (\d+) von 32768$/);
        return m !== null && Number(m[1]) > least;
      };
      await page.waitFor(epochShown, 0);
      const first = await page.evaluate(() => window.musternetz.epoch);
      assert.equal(await page.evaluate(() => document.getElementById('status').getAttribute('aria-busy')), 'true');
      await page.waitFor(epochShown, first + 1);
      await page.waitFor(() => window.musternetz.atWait, null, 120000);
      assert.equal(await page.text('#status'), 'Training beendet; weiter mit Enter.');
      assert.equal(await page.evaluate(() => document.getElementById('status').getAttribute('aria-busy')), null);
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

    test('a file that does not load is named with its reason', async (t) => {
      const cases = [
        { name: 'the WebAssembly missing', site: 'wasmMissing',
          status: 'Die Seite ließ sich nicht laden: musternetz.wasm fehlt (404).' },
        { name: 'the WebAssembly not WebAssembly', site: 'wasmNotWasm',
          status: 'Die Seite ließ sich nicht laden: musternetz.wasm ist kein WebAssembly.' },
        { name: 'the program\'s script missing', site: 'scriptMissing',
          status: 'Die Seite ließ sich nicht laden: musternetz.js fehlt (404).' },
        { name: 'the terminal\'s script missing', site: 'xtermMissing',
          status: 'Die Seite ließ sich nicht laden: xterm.js fehlt (404).' },
        { name: 'the lesson\'s script missing', site: 'lessonMissing',
          status: 'Die Seite ließ sich nicht laden: lesson.js fehlt (404).' },
      ];
      for (const c of cases) {
        await t.test(c.name, async () => {
          const { page } = await openPage('', { origin: brokenSites[c.site] });
          assert.equal(await page.evaluate(() => window.musternetz.state), 'failed');
          assert.equal(await page.text('#status'), c.status);
          await page.close();
        });
      }
      await t.test('opened as a file: runs where the browser lets it, or says it needs a web server', async () => {
        // Chromium fetches nothing from a file; Firefox fetches from the page's own folder.
        const { page } = await openPage('index.html', { origin: `file://${path.resolve(Site)}` });
        const state = await page.evaluate(() => window.musternetz.state);
        assert.equal(state, kind.name === 'Firefox' ? 'running' : 'failed');
        if (state === 'failed') {
          assert.equal(await page.text('#status'), 'Die Seite ist als Datei geöffnet: Browser führen '
            + 'WebAssembly nur von einem Webserver aus (zum Beispiel make serve).');
        } else {
          await rowStartsWith(page, 3, 'Wieviele Muster');
          assert.equal(await page.text('#status'), '');
        }
        await page.close();
      });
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
      assert.match(await page.text('#status'), /^Ein Fehler hat den Lauf beendet: .*kaputt/);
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
          // rectangle was drawn: [ms, first column, last column].
          window.drawn = [];
          const put = CanvasRenderingContext2D.prototype.putImageData;
          CanvasRenderingContext2D.prototype.putImageData = function draw(...args) {
            const [, , , x = 0, , width = 0] = args;
            window.drawn.push([performance.now(), x, x + width - 1]);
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
      async function roundTrip(answers, draw, seconds) {
        const { page, errors } = await openPage(`#zeitlupe=${seconds}&keys=${answers.map((a) => `${a}%0D`).join('')}`);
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
        }, 7);
        assert.match(link, new RegExp(`^${origin}/#antworten=4,5,8,4,6,600,1,0\\.5&muster=[\\w-]{30}&zeitlupe=7$`));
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
      await t.test('a smaller phone upright is asked to be turned, and not once turned', async () => {
        const seen = [];
        for (const [width, height] of [[360, 740], [740, 360]]) {
          const { page: phone } = await openPage(`#keys=${DialogueFragment}`, { width, height, touch: true });
          await rowStartsWith(phone, 3, 'Muster-Nr.: 1');
          await settled(phone);
          seen.push(await phone.evaluate(() => [window.musternetz.fontSize < 9,
            document.getElementById('turn').hidden ? '' : document.getElementById('turn').textContent]));
          await phone.close();
        }
        assert.deepEqual(seen[0], [true, 'Quer gehalten wird die Schrift größer.']);
        assert.equal(seen[1][1], '', 'no such line on a phone held across');
      });
      if (shot(`phone-landscape-${tag}.png`)) {
        const { page: wide } = await openPage(`#keys=${DialogueFragment}`, { width: 844, height: 390, touch: true });
        await rowStartsWith(wide, 3, 'Muster-Nr.: 1');
        await settled(wide);
        await wide.screenshot(shot(`phone-landscape-${tag}.png`));
        await wide.close();
      }
    });
  });
}
