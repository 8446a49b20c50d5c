// The speed of the page: the largest run the dialogue allows (10 patterns
// on an 8 x 8 grid with the start patterns, 10 output and 20 hidden units,
// 32767 epochs, a protocol epoch every epoch, rate 0.5) in headless
// Chromium, from the key `e` to the first bell, measured inside the page.
// Usage: node web/bench/largest_run.js [SITE...] (default build-web); each
// folder is one build of the page, measured in turn.
'use strict';

const path = require('node:path');
const { chromium } = require('playwright-core');
const { serve } = require('../serve.js');

const Dialogue = ['10', '8', '8', '10', '20', '32767', '1', '0.5'];
const Runs = 3;

async function measure(browser, url) {
  const page = await browser.newPage();
  const keys = Dialogue.map((answer) => encodeURIComponent(answer) + '%0D').join('');
  await page.goto(`${url}#keys=${keys}`);
  await page.waitForFunction(() => {
    const buffer = window.term && window.term.buffer.active;
    return buffer && buffer.getLine(3).translateToString(true).startsWith('Muster-Nr.: 1');
  });
  // The end is awaited as a promise that the bell resolves: waitForFunction
  // polls at every animation frame, which would make the browser draw a
  // frame at every turn the page gives it, where alone it draws only when
  // the plot has changed.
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
  await page.close();
  return ms / 1000;
}

(async () => {
  const sites = process.argv.length > 2 ? process.argv.slice(2) : ['build-web'];
  const browser = await chromium.launch({
    executablePath: process.env.MN_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox'],
  });
  try {
    for (const site of sites) {
      const server = await serve(site, 0);
      const url = `http://127.0.0.1:${server.address().port}/`;
      const seconds = [];
      for (let i = 0; i < Runs; ++i) seconds.push(await measure(browser, url));
      server.close();
      const text = seconds.map((s) => s.toFixed(3)).join(', ');
      console.log(`Largest run in headless Chromium (${path.basename(site)}): ${text} s`);
    }
  } finally {
    await browser.close();
  }
})().catch((error) => { console.error(error); process.exit(1); });
