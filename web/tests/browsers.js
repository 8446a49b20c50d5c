// The browsers the page's tests drive, behind one small interface: Debian's
// Chromium through playwright-core and Debian's Firefox ESR through
// puppeteer-core over WebDriver BiDi. Neither package downloads a browser.
// MN_CHROMIUM and MN_FIREFOX name other executables; MN_BROWSERS
// (for example "firefox") picks some of them.
'use strict';

const fs = require('node:fs');

const Browsers = [
  { name: 'Chromium', executable: process.env.MN_CHROMIUM || '/usr/bin/chromium', launch: launchChromium },
  { name: 'Firefox', executable: process.env.MN_FIREFOX || '/usr/bin/firefox-esr', launch: launchFirefox },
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
  // The picture of rect ({ x, y, width, height }) of the page, as PNG bytes.
  picture(rect) { return this.raw.screenshot({ clip: rect }).then((png) => Buffer.from(png)); }
  // The window's size in px, as a resized window has it.
  resize(width, height) {
    return this.kind === 'playwright'
      ? this.raw.setViewportSize({ width, height }) : this.raw.setViewport({ width, height });
  }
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
    // options: { width, height, touch, init } (init: a script, or a list of
    // them, run before the page's own).
    async newPage({ width = 960, height = 640, touch = false, init = null } = {}) {
      const context = await browser.newContext({
        viewport: { width, height }, hasTouch: touch, isMobile: touch,
      });
      const raw = await context.newPage();
      for (const script of [].concat(init || [])) await raw.addInitScript(script);
      const page = new Page(raw, 'playwright');
      page.owner = context;
      return page;
    },
    close: () => browser.close(),
  };
}

// Firefox plays a touch screen only when started as one (WebDriver BiDi
// cannot switch it per page): touch pages come from a second instance,
// started when first asked for, whose pointer is coarse with touch events.
async function launchFirefox(executable) {
  const puppeteer = require('puppeteer-core');
  const launch = (prefs) => puppeteer.launch({
    browser: 'firefox',
    executablePath: executable,
    headless: true,
    // The headless screen as large as the largest window the tests try:
    // the full screen of a page (Vollbild) is that.
    env: { ...process.env, MOZ_HEADLESS_WIDTH: '2560', MOZ_HEADLESS_HEIGHT: '1440' },
    extraPrefsFirefox: { 'media.autoplay.default': 0, ...prefs },
  });
  const browser = await launch({});
  let touchBrowser = null;
  return {
    async newPage({ width = 960, height = 640, touch = false, init = null } = {}) {
      if (touch && !touchBrowser) {
        touchBrowser = await launch({ 'dom.w3c_touch_events.enabled': 1, 'ui.primaryPointerCapabilities': 1 });
      }
      const raw = await (touch ? touchBrowser : browser).newPage();
      await raw.setViewport({ width, height });
      for (const script of [].concat(init || [])) await raw.evaluateOnNewDocument(script);
      return new Page(raw, 'puppeteer');
    },
    close: async () => {
      if (touchBrowser) await touchBrowser.close();
      await browser.close();
    },
  };
}

module.exports = { available };
