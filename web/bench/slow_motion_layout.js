// What the page lays out while the slow motion draws: the largest run the
// dialogue allows, its 640 columns over 20 seconds (about 30 a second),
// watched for 3 seconds from its 30th epoch on in headless Chromium. Prints
// the frames drawn into the plot and the columns (one an epoch here), how
// often the line under the terminal changed, and
// Chromium's layout and style counts and times over those seconds (the
// DevTools protocol's Performance.getMetrics), and from a trace of the same
// seconds how many of the layouts were partial and the most objects one of
// them laid out, for each build of the page.
// Usage: node web/bench/slow_motion_layout.js [SITE...] (default build-web).
'use strict';

const path = require('node:path');
const { available } = require('../tests/browsers.js');
const { serve } = require('../serve.js');

const Dialogue = ['10', '8', '8', '10', '20', '32767', '1', '0.5'];
const Seconds = 3;

// Before the page's scripts: the frames drawn (each a put into #plot).
function countTheFrames() {
  window.framesDrawn = 0;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function draw(...args) {
    if (this.canvas.id === 'plot') window.framesDrawn += 1;
    return put.apply(this, args);
  };
}

async function watch(browser, url) {
  const page = await browser.newPage({ init: countTheFrames });
  try {
    const keys = Dialogue.map((answer) => encodeURIComponent(answer) + '%0D').join('');
    await page.goto(`${url}#zeitlupe=20&keys=${keys}e`);
    await page.waitFor(() => window.musternetz.epoch > 30, null, 60000);
    const cdp = await page.owner.newCDPSession(page.raw);
    await cdp.send('Performance.enable');
    const metrics = async () => Object.fromEntries(
      (await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const start = await page.evaluate(() => {
      window.lineChanges = 0;
      new MutationObserver((records) => { window.lineChanges += records.length; }).observe(
        document.getElementById('status'), { characterData: true, childList: true, subtree: true });
      return { frames: window.framesDrawn, epoch: window.musternetz.epoch };
    });
    const events = [];
    cdp.on('Tracing.dataCollected', (data) => events.push(...data.value));
    const traced = new Promise((resolve) => { cdp.once('Tracing.tracingComplete', resolve); });
    await cdp.send('Tracing.start', { categories: 'devtools.timeline', transferMode: 'ReportEvents' });
    const before = await metrics();
    await new Promise((resolve) => { setTimeout(resolve, Seconds * 1000); });
    const after = await metrics();
    await cdp.send('Tracing.end');
    await traced;
    const layouts = events.filter((e) => e.name === 'Layout' && e.args && e.args.beginData)
      .map((e) => e.args.beginData);
    const end = await page.evaluate(() => ({
      frames: window.framesDrawn, epoch: window.musternetz.epoch, changes: window.lineChanges,
    }));
    const d = (name) => after[name] - before[name];
    return {
      frames: end.frames - start.frames,
      columns: end.epoch - start.epoch,
      changes: end.changes,
      layouts: d('LayoutCount'),
      layoutMs: d('LayoutDuration') * 1000,
      styles: d('RecalcStyleCount'),
      styleMs: d('RecalcStyleDuration') * 1000,
      traced: layouts.length,
      partial: layouts.filter((l) => l.partialLayout).length,
      objects: Math.max(0, ...layouts.map((l) => l.totalObjects)),
    };
  } finally {
    await page.close();
  }
}

(async () => {
  const sites = process.argv.length > 2 ? process.argv.slice(2) : ['build-web'];
  const chromium = available().find((b) => b.name === 'Chromium');
  if (!chromium) throw new Error('Chromium (web/tests/browsers.js) is not installed');
  const browser = await chromium.launch(chromium.executable);
  try {
    for (const site of sites) {
      const server = await serve(site, 0);
      try {
        const r = await watch(browser, `http://127.0.0.1:${server.address().port}/`);
        console.log(`Slow motion, ${Seconds} s in headless Chromium (${path.basename(site)}): `
          + `${r.frames} frames drawn, ${r.columns} columns; the line under the terminal changed `
          + `${r.changes} times; ${r.layouts} layouts (${r.layoutMs.toFixed(1)} ms), `
          + `${r.styles} style recalculations (${r.styleMs.toFixed(1)} ms); traced: `
          + `${r.partial} of ${r.traced} layouts partial, at most ${r.objects} objects laid out in one`);
      } finally {
        server.close();
      }
    }
  } finally {
    await browser.close();
  }
})().catch((error) => { console.error(error); process.exit(1); });
