// The speed of the page: the largest run the dialogue allows (10 patterns
// on an 8 x 8 grid with the start patterns, 10 output and 20 hidden units,
// 32767 epochs, a protocol epoch every epoch, rate 0.5), typed into the
// dialogue, from the key `e` that ends the editor to the first bell,
// measured inside the page, five times in every browser the page's tests
// drive (web/tests/browsers.js) that is installed; the median, the runs,
// and where the time of the median run went:
// - the page's calls: what the page did when the program called it (its
//   fit to the plot and the legend, drawing the plot, the epoch line);
// - the browser's turns: from the program's yield until it went on (the
//   frames the browser drew, whatever else was due);
// - the program: the rest, its own work (the kernels, the presenter).
// Usage: node web/bench/largest_run.js [SITE...] (default build-web); each
// folder is one build of the page, measured in turn.
'use strict';

const path = require('node:path');
const { available } = require('../tests/browsers.js');
const { serve } = require('../serve.js');

const Dialogue = ['10', '8', '8', '10', '20', '32767', '1', '0.5'];
const Runs = 5;

// Before the page's scripts: the program's calls to the page (Module.page)
// timed, from the key `e` on.
function timeThePagesCalls() {
  const parts = { calls: {}, turns: 0, turnMs: 0 };
  window.benchmark = { parts, timing: false };
  const timed = (page) => {
    for (const [name, call] of Object.entries(page)) {
      if (typeof call !== 'function') continue;
      page[name] = (...args) => {
        if (!window.benchmark.timing) return call(...args);
        const start = performance.now();
        const result = call(...args);
        if (result instanceof Promise) {
          // A wait: the browser's turn until the program goes on.
          parts.turns += 1;
          return result.then((value) => { parts.turnMs += performance.now() - start; return value; });
        }
        const part = parts.calls[name] || (parts.calls[name] = { count: 0, ms: 0 });
        part.count += 1;
        part.ms += performance.now() - start;
        return result;
      };
    }
  };
  let create;
  Object.defineProperty(window, 'createMusternetz', {
    configurable: true,
    get: () => create,
    set: (made) => {
      create = (options) => {
        if (options && options.page) timed(options.page);
        return made(options);
      };
    },
  });
}

async function measure(browser, url) {
  const page = await browser.newPage({ init: timeThePagesCalls });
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
      const { benchmark } = window;
      window.term.onData((data) => {
        if (data !== 'e') return;
        benchmark.start = performance.now();
        benchmark.timing = true;
      });
      benchmark.done = new Promise((resolve) => {
        window.term.onBell(() => {
          if (benchmark.bell === undefined) benchmark.bell = performance.now();
          benchmark.timing = false;
          resolve();
        });
      });
    });
    await page.keyboard.type('e');
    return await page.evaluate(() => window.benchmark.done.then(() => {
      const { start, bell, parts } = window.benchmark;
      return { seconds: (bell - start) / 1000, parts };
    }));
  } finally {
    await page.close();
  }
}

// The parts of one run, as a line.
function partsOf({ seconds, parts }) {
  const ms = (names) => names.reduce((sum, name) => sum + (parts.calls[name] ? parts.calls[name].ms : 0), 0);
  const calls = Object.values(parts.calls).reduce((sum, part) => sum + part.ms, 0);
  const s = (milliseconds) => `${(milliseconds / 1000).toFixed(3)} s`;
  return `the page's calls ${s(calls)} (fit and legend ${s(ms(['showPlot', 'legend']))}, `
    + `drawing ${s(ms(['drawPlot']))}, epoch line ${s(ms(['progress']))}), `
    + `the browser's ${parts.turns} turns ${s(parts.turnMs)}, `
    + `the program ${s(seconds * 1000 - calls - parts.turnMs)}`;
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
        const runs = [];
        try {
          for (let i = 0; i < Runs; ++i) runs.push(await measure(browser, url));
        } finally {
          server.close();
        }
        const sorted = [...runs].sort((a, b) => a.seconds - b.seconds);
        const median = sorted[Math.floor(sorted.length / 2)];
        const text = runs.map((r) => r.seconds.toFixed(3)).join(', ');
        console.log(`Largest run, headless ${kind.name} (${path.basename(site)}): `
          + `median ${median.seconds.toFixed(3)} s (${text})`);
        console.log(`  the median run: ${partsOf(median)}`);
      }
    } finally {
      await browser.close();
    }
  }
})().catch((error) => { console.error(error); process.exit(1); });
