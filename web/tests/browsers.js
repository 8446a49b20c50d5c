// The browsers the page's tests drive, behind one small interface: Debian's
// Chromium through playwright-core and Debian's Firefox ESR through
// puppeteer-core over WebDriver BiDi. Neither package downloads a browser.
// MN_CHROMIUM and MN_FIREFOX name other executables; MN_BROWSERS
// (for example "firefox") picks some of them.
'use strict';

const fs = require('node:fs');

const Browsers = [
  // touch: whether the browser plays a touch screen when asked to.
  { name: 'Chromium', executable: process.env.MN_CHROMIUM || '/usr/bin/chromium', launch: launchChromium, touch: true },
  { name: 'Firefox', executable: process.env.MN_FIREFOX || '/usr/bin/firefox-esr', launch: launchFirefox, touch: false },
];

// The browsers to test in: those installed (and picked).
function available() {
  const picked = (process.env.MN_BROWSERS || '').toLowerCase();
  return Browsers.filter((b) => fs.existsSync(b.executable)
    && (picked === '' || picked.includes(b.name.toLowerCase())));
}

// A page of either browser: what the tests use of it.
class Page {
  constructor(raw, kind) {
    this.raw = raw;
    this.kind = kind;
    this.keyboard = raw.keyboard;
  }

  evaluate(fn, arg) { return this.raw.evaluate(fn, arg); }

  waitFor(fn, arg, timeout = 30000) {
    return this.kind === 'playwright'
      ? this.raw.waitForFunction(fn, arg, { timeout, polling: 50 })
      : this.raw.waitForFunction(fn, { timeout, polling: 50 }, arg);
  }

  goto(url) { return this.raw.goto(url); }
  click(selector) { return this.raw.click(selector); }
  tap(selector) { return this.raw.tap(selector); }
  screenshot(file) { return this.raw.screenshot({ path: file }); }
  text(selector) { return this.evaluate((s) => document.querySelector(s).textContent, selector); }
  title() { return this.raw.title(); }
  close() { return this.owner ? this.owner.close() : this.raw.close(); }
}

async function launchChromium(executable) {
  const { chromium } = require('playwright-core');
  const browser = await chromium.launch({
    executablePath: executable,
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  return {
    // options: { width, height, touch, init } (init: a script run before
    // the page's own).
    async newPage({ width = 960, height = 640, touch = false, init = null } = {}) {
      const context = await browser.newContext({
        viewport: { width, height }, hasTouch: touch, isMobile: touch,
      });
      const raw = await context.newPage();
      if (init) await raw.addInitScript(init);
      const page = new Page(raw, 'playwright');
      page.owner = context;
      return page;
    },
    close: () => browser.close(),
  };
}

async function launchFirefox(executable) {
  const puppeteer = require('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: executable,
    headless: true,
    extraPrefsFirefox: { 'media.autoplay.default': 0 },
  });
  return {
    async newPage({ width = 960, height = 640, touch = false, init = null } = {}) {
      const raw = await browser.newPage();
      await raw.setViewport({ width, height, hasTouch: touch });
      if (init) await raw.evaluateOnNewDocument(init);
      return new Page(raw, 'puppeteer');
    },
    close: () => browser.close(),
  };
}

module.exports = { available };
