// A pupil's first visit over a slow network: the page opened in a fresh
// Chromium profile (nothing cached) with the network held to 2 Mbit/s each
// way through the DevTools protocol, served by web/serve.js. Measures the
// bytes that came over the network (headers included) and the time from the
// start of navigation until the dialogue's first question is on the
// terminal; five times, the median and the range. Twice: as the browser
// asks (brotli, where it takes it), and taking gzip only, as a browser does
// that sends brotli over https alone.
// Usage: node web/bench/first_visit.js [SITE] [LATENCY_MS] (default build-web, 0 ms).
'use strict';

const path = require('node:path');
const { available } = require('../tests/browsers.js');
const { serve } = require('../serve.js');

const Runs = 5;
const BitsPerSecond = 2e6;

async function visit(browser, url, latency, acceptEncoding) {
  const page = await browser.newPage({ width: 1280, height: 800 });
  try {
    const cdp = await page.owner.newCDPSession(page.raw);
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    if (acceptEncoding) {
      await cdp.send('Network.setExtraHTTPHeaders', { headers: { 'Accept-Encoding': acceptEncoding } });
    }
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency,
      downloadThroughput: BitsPerSecond / 8,
      uploadThroughput: BitsPerSecond / 8,
    });
    let bytes = 0;
    const files = new Map();
    cdp.on('Network.responseReceived', (e) => files.set(e.requestId, e.response.url));
    cdp.on('Network.loadingFinished', (e) => {
      bytes += e.encodedDataLength;
      files.set(e.requestId, [files.get(e.requestId), e.encodedDataLength]);
    });
    await page.goto(url);
    const handle = await page.raw.waitForFunction(() => {
      const buffer = window.term && window.term.buffer.active;
      return buffer && buffer.getLine(buffer.baseY + 3).translateToString(true).startsWith('Wieviele Muster')
        && performance.now();
    }, null, { polling: 'raf', timeout: 120000 });
    const ms = await handle.jsonValue();
    return { bytes, seconds: ms / 1000, files: [...files.values()].filter(Array.isArray) };
  } finally {
    await page.close();
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

(async () => {
  const site = process.argv[2] || 'build-web';
  const latency = Number(process.argv[3] || 0);
  const chromium = available().find((b) => b.name === 'Chromium');
  if (!chromium) throw new Error('Chromium (web/tests/browsers.js) is not installed');
  const browser = await chromium.launch(chromium.executable);
  const server = await serve(site, 0);
  try {
    const url = `http://127.0.0.1:${server.address().port}/`;
    console.log(`${path.resolve(site)}, 2 Mbit/s, ${latency} ms latency, ${Runs} first visits:`);
    for (const [label, acceptEncoding] of [['as the browser asks', null], ['gzip only', 'gzip, deflate']]) {
      const runs = [];
      for (let i = 0; i < Runs; ++i) runs.push(await visit(browser, url, latency, acceptEncoding));
      console.log(`${label}:`);
      for (const [file, size] of runs[0].files) console.log(`  ${String(size).padStart(8)} B  ${file}`);
      const bytes = runs.map((r) => r.bytes);
      const seconds = runs.map((r) => r.seconds);
      console.log(`  bytes over the network: ${median(bytes)} (${Math.min(...bytes)}-${Math.max(...bytes)})`);
      console.log(`  first question after: ${median(seconds).toFixed(2)} s `
        + `(${Math.min(...seconds).toFixed(2)}-${Math.max(...seconds).toFixed(2)} s)`);
    }
  } finally {
    server.close();
    await browser.close();
  }
})().catch((error) => { console.error(error); process.exit(1); });
