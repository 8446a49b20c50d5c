// The page in headless Chromium, typed into as a user would, against the
// native program's run of the same keys: its terminal bytes and its
// framebuffer (native_run). Environment: MN_WEB_SITE (the page's folder),
// MN_NATIVE_RUN (the native helper), MN_SCREENSHOT (where the picture of
// the page with the plot goes), MN_CHROMIUM (default /usr/bin/chromium).
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test, before, after } = require('node:test');
const { chromium } = require('playwright-core');
const { serve } = require('../serve.js');

const Site = process.env.MN_WEB_SITE;
const NativeRun = process.env.MN_NATIVE_RUN;
const Screenshot = process.env.MN_SCREENSHOT;

// The README's example: the dialogue, training, Enter at the wait, every
// letter sent to the trained network, the end.
const Dialogue = ['4', '5', '8', '4', '6', '600', '1', '0.5'];
const TrainedKeys = 's+s+s+s+';
const AllKeys = Dialogue.map((a) => a + '\r').join('') + 'e' + '\r' + TrainedKeys + 'e';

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

let browser;
let server;
let origin;
let native;  // { bytes, frame } of the native run

before(async () => {
  assert.ok(Site && fs.existsSync(path.join(Site, 'index.html')), 'the page is built (make web)');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'musternetz-page-'));
  const frameFile = path.join(dir, 'framebuffer');
  const bytes = execFileSync(NativeRun, [frameFile], { input: AllKeys });
  native = { bytes, frame: fs.readFileSync(frameFile) };
  fs.rmSync(dir, { recursive: true });
  server = await serve(Site, 0);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: process.env.MN_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

// A fresh page at hash, recording every byte the program writes to the
// terminal, every bell the terminal rings and every address it loads.
async function openPage(hash = '') {
  const page = await browser.newPage({ viewport: { width: 960, height: 640 } });
  const requests = [];
  const errors = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(error.message));
  await page.addInitScript(() => {
    window.recorded = { bytes: [], bells: 0 };
    let kept;
    Object.defineProperty(window, 'term', {
      configurable: true,
      get: () => kept,
      set: (term) => {
        kept = term;
        const write = term.write.bind(term);
        term.write = (data, callback) => {
          window.recorded.bytes.push(...data);
          write(data, callback);
        };
        term.onBell(() => { window.recorded.bells += 1; });
      },
    });
  });
  await page.goto(`${origin}/${hash}`);
  await page.waitForFunction(() => window.musternetz && window.musternetz.state !== 'loading');
  return { page, requests, errors };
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
function rowStartsWith(page, y, text) {
  return page.waitForFunction(([row, start]) => {
    const buffer = window.term.buffer.active;
    return buffer.getLine(buffer.baseY + row).translateToString(true).startsWith(start);
  }, [y, text]);
}

async function typeAnswer(page, answer) {
  await page.keyboard.type(answer);
  await page.keyboard.press('Enter');
}

function plotState(page) {
  return page.evaluate(() => {
    const plot = document.getElementById('plot');
    const terminal = document.querySelector('.xterm');
    const cover = plot.getBoundingClientRect();
    const under = document.getElementById('screen').getBoundingClientRect();
    return {
      shown: !plot.hidden && getComputedStyle(plot).display !== 'none',
      covers: cover.left === under.left && cover.top === under.top
        && cover.width === under.width && cover.height === under.height,
      terminalDisplayed: getComputedStyle(terminal).display !== 'none',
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

test('the README example runs in the page as in the terminal', async (t) => {
  const { page, requests, errors } = await openPage();

  await t.test('the title and the dialogue', async () => {
    assert.equal(await page.title(), 'Musternetz');
    await rowStartsWith(page, 3, 'Wieviele Muster');
    for (const answer of Dialogue) await typeAnswer(page, answer);
    await rowStartsWith(page, 3, 'Muster-Nr.: 1');
  });

  await t.test('the editor draws the first letter as the README shows it', async () => {
    const rows = await screenRows(page);
    assert.deepEqual(rows.slice(0, FirstEditor.length), FirstEditor);
  });

  await t.test('the plot covers the terminal at the wait, after three bells', async () => {
    await page.keyboard.type('e');
    await page.waitForFunction(() => window.recorded.bells >= 3, null, { timeout: 120000 });
    assert.deepEqual(await plotState(page),
      { shown: true, covers: true, terminalDisplayed: true, focused: true });
    assert.equal(await page.evaluate(() => window.musternetz.bells), 3);
    // Each bell flashes the frame, one after the other; the picture is
    // taken once they are over.
    await page.waitForFunction(() => window.musternetz.flashing === 0);
    if (Screenshot) await page.screenshot({ path: Screenshot });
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
  await t.test('the end is said under the terminal, and the program starts again', async () => {
    await page.keyboard.type('e');
    await page.waitForFunction(() => window.musternetz.state === 'ended');
    assert.match(await page.textContent('#status'), /^Der Lauf ist beendet\./);
    written = Buffer.from(await page.evaluate(() => window.recorded.bytes));
    await page.click('#status button');
    await rowStartsWith(page, 3, 'Wieviele Muster');
    assert.equal(await page.textContent('#status'), '');
  });

  await t.test('every byte the program wrote is the native program\'s', () => {
    const at = written.indexOf(PlotScreen);
    assert.ok(at >= 0 && written.indexOf(PlotScreen, at + 1) < 0, 'the plot started once');
    const withoutPlot = Buffer.concat([written.subarray(0, at),
      written.subarray(at + PlotScreen.length)]);
    assert.equal(withoutPlot.toString('latin1'), native.bytes.toString('latin1'));
  });

  await t.test('nothing is loaded from elsewhere, nothing failed', () => {
    assert.deepEqual(requests.filter((url) => !url.startsWith(`${origin}/`)), []);
    assert.deepEqual(errors, []);
  });
  await page.close();
});

test('keys in the address are typed ahead; bad ones are ignored with a line', async (t) => {
  const cases = [
    { name: 'the README keys open the editor', keys: '4%0D5%0D8%0D4%0D8%0D3000%0D10%0D0.5%0D',
      row: 'Muster-Nr.: 1', status: '' },
    { name: 'literal characters and escapes mixed', keys: '4%0d5%0D8%0D4%0D8%0D3000%0D10%0D.5%0d',
      row: 'Muster-Nr.: 1', status: '' },
    { name: 'a percent sign without two hex digits', keys: '4%0D5%0G', row: 'Wieviele Muster',
      status: 'Die Tasten in der Adresse (#keys=…) sind nicht prozentkodiert und wurden nicht getippt.' },
    { name: 'a percent sign at the end', keys: '4%0D%', row: 'Wieviele Muster',
      status: 'Die Tasten in der Adresse (#keys=…) sind nicht prozentkodiert und wurden nicht getippt.' },
    { name: 'more than 64 KB', keys: '4'.repeat(65537), row: 'Wieviele Muster',
      status: 'Die Tasten in der Adresse (#keys=…) sind länger als 64 KB und wurden nicht getippt.' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page } = await openPage(`#keys=${c.keys}`);
      await rowStartsWith(page, 3, c.row);
      assert.equal(await page.textContent('#status'), c.status);
      if (c.row === 'Wieviele Muster') {
        // Nothing was typed, and the keyboard works as ever.
        assert.equal((await screenRows(page))[3], 'Wieviele Muster soll das Netz erkennen, (1.. 10)?');
        await typeAnswer(page, '4');
        await rowStartsWith(page, 4, 'Welches X-Format');
      }
      await page.close();
    });
  }
});
