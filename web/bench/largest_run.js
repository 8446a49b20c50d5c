// The speed of the page: the largest run the dialogue allows (10 patterns
// on an 8 x 8 grid with the start patterns, 10 output and 20 hidden units,
// 32767 epochs, a protocol epoch every epoch, rate 0.5), from the key `e` to
// the first bell, measured inside the page, five times in every browser the
// page's tests drive (web/tests/browsers.js) that is installed.
// Usage: node web/bench/largest_run.js [SITE...] (default build-web); each
// folder is one build of the page, measured in turn.
'use strict';

const path = require('node:path');
const { available } = require('../tests/browsers.js');
const { serve } = require('../serve.js');

const Dialogue = ['10', '8', '8', '10', '20', '32767', '1', '0.5'];
const Runs = 5;

async function measure(browser, url) {
  const page = await browser.newPage();
  try {
    const keys = Dialogue.map((answer) => encodeURIComponent(answer) + '%0D').join('');
    await page.goto(`${url}#keys=${keys}`);
    await page.waitFor(() => {
      const buffer = window.term && window.term.buffer.active;
      return buffer && buffer.getLine(3).translateToString(true).startsWith('Muster-Nr.: 1');
    });
    // The end is awaited as a promise that the bell resolves: polling at
    // every animation frame would make the browser draw a frame at every
    // turn the page gives it, where alone it draws only when the plot has
    // changed.
    await page.evaluate(() => {
      window.benchmark = {};
      window.term.onData((data) => { if (data === 'e') window.benchmark.start = performance.now(); });
      window.benchmark.done = new Promise((resolve) => {
        window.term.onBell(() => { window.benchmark.bell ??= performance.now(); resolve(); });
      });
    });
    await page.keyboard.type('e');
    const ms = await page.evaluate(() => window.benchmark.done.then(
      () => window.benchmark.bell - window.benchmark.start));
    return ms / 1000;
  } finally {
    await page.close();
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

(async () => {
  const sites = process.argv.length > 2 ? process.argv.slice(2) : ['build-web'];
  const browsers = available();
  if (browsers.length === 0) throw new Error('no browser of web/tests/browsers.js installed');
  for (const kind of browsers) {
    const browser = await kind.launch(kind.executable);
    try {
      for (const site of sites) {
        const server = await serve(site, 0);
        const url = `http://127.0.0.1:${server.address().port}/`;
        const seconds = [];
        try {
          for (let i = 0; i < Runs; ++i) seconds.push(await measure(browser, url));
        } finally {
          server.close();
        }
        const text = seconds.map((s) => s.toFixed(3)).join(', ');
        console.log(`Largest run, headless ${kind.name} (${path.basename(site)}): `
          + `median ${median(seconds).toFixed(3)} s (${text})`);
      }
    } finally {
      await browser.close();
    }
  }
})().catch((error) => { console.error(error); process.exit(1); });
