// The page's font, cut down at build time, still has a glyph for every
// character the program can show (shown_chars) and for every character of
// the page's own files, where the full font has one; and it is cut down.
// Environment: MN_WEB_SITE (the page's folder), MN_SHOWN_CHARS (the helper),
// MN_WEB_FONT (the full font; Debian's DejaVu Sans Mono by default).
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const Site = process.env.MN_WEB_SITE;
const FullFont = process.env.MN_WEB_FONT || '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf';
const Font = 'DejaVuSansMono.ttf';
// Files of the site that are not the page's own text.
const NotPageText = new Set(['xterm.js', 'xterm.css', 'musternetz.js']);

// The characters a TrueType font maps to a glyph other than .notdef: its
// Unicode cmap subtable, format 12 where there is one, else format 4.
function mappedCharacters(file) {
  const font = fs.readFileSync(file);
  const tables = font.readUInt16BE(4);
  let cmap = -1;
  for (let i = 0; i < tables; ++i) {
    const record = 12 + 16 * i;
    if (font.toString('latin1', record, record + 4) === 'cmap') cmap = font.readUInt32BE(record + 8);
  }
  assert.ok(cmap >= 0, `${file} has a cmap table`);
  const subtables = new Map();
  for (let i = 0; i < font.readUInt16BE(cmap + 2); ++i) {
    const record = cmap + 4 + 8 * i;
    const at = cmap + font.readUInt32BE(record + 4);
    subtables.set(font.readUInt16BE(at), at);
  }
  const mapped = new Set();
  if (subtables.has(12)) {
    const at = subtables.get(12);
    for (let g = 0; g < font.readUInt32BE(at + 12); ++g) {
      const group = at + 16 + 12 * g;
      const first = font.readUInt32BE(group), last = font.readUInt32BE(group + 4);
      const glyph = font.readUInt32BE(group + 8);
      for (let c = first; c <= last; ++c) if (glyph + c - first !== 0) mapped.add(c);
    }
    return mapped;
  }
  assert.ok(subtables.has(4), `${file} has a format 4 or 12 cmap`);
  const at = subtables.get(4);
  const segments = font.readUInt16BE(at + 6) / 2;
  const ends = at + 14, starts = ends + 2 * segments + 2;
  const deltas = starts + 2 * segments, offsets = deltas + 2 * segments;
  for (let s = 0; s < segments; ++s) {
    const start = font.readUInt16BE(starts + 2 * s), end = font.readUInt16BE(ends + 2 * s);
    const delta = font.readInt16BE(deltas + 2 * s), offset = font.readUInt16BE(offsets + 2 * s);
    for (let c = start; c <= end && c !== 0xFFFF; ++c) {
      let glyph;
      if (offset === 0) {
        glyph = (c + delta) & 0xFFFF;
      } else {
        glyph = font.readUInt16BE(offsets + 2 * s + offset + 2 * (c - start));
        if (glyph !== 0) glyph = (glyph + delta) & 0xFFFF;
      }
      if (glyph !== 0) mapped.add(c);
    }
  }
  return mapped;
}

function characters(text) {
  return new Set([...text].map((ch) => ch.codePointAt(0)));
}

function missing(wanted, mapped) {
  return [...wanted].filter((c) => !mapped.has(c))
    .map((c) => `U+${c.toString(16).toUpperCase().padStart(4, '0')} ${String.fromCodePoint(c)}`);
}

test('the page\'s font', async (t) => {
  assert.ok(Site && fs.existsSync(path.join(Site, Font)), `the page is built with ${Font} (make web)`);
  const subset = mappedCharacters(path.join(Site, Font));
  const full = mappedCharacters(FullFont);

  await t.test('has every character the program can show that the full font has', () => {
    const shown = execFileSync(process.env.MN_SHOWN_CHARS, { encoding: 'utf8' });
    const wanted = [...characters(shown)].filter((c) => c >= 0x20 && c !== 0x7F);
    // Code page 437's upper half, the braille block and the half blocks
    // are among them: the helper wrote what it should.
    for (const c of [0x2554, 0x20A7, 0x25A0, 0x2801, 0x28FF, 0x2580, 0x2584, 0x2588]) {
      assert.ok(wanted.includes(c), `the helper shows U+${c.toString(16)}`);
    }
    // DejaVu Sans Mono has no braille, and needs none here: the page shows
    // the plot on its canvas, never in braille cells. Everything else the
    // program writes is there.
    const braille = (c) => c >= 0x2800 && c <= 0x28FF;
    assert.deepEqual(missing(wanted.filter((c) => !braille(c)), full), []);
    assert.deepEqual(missing(wanted.filter((c) => full.has(c)), subset), []);
  });

  await t.test('has every character of the page\'s own files that the full font has', () => {
    const wanted = new Set();
    for (const file of fs.readdirSync(Site)) {
      if (!/\.(html|css|js)$/.test(file) || NotPageText.has(file)) continue;
      for (const c of characters(fs.readFileSync(path.join(Site, file), 'utf8'))) {
        if (c > 0x7F && full.has(c)) wanted.add(c);
      }
    }
    assert.ok(wanted.has(0xE4) && wanted.has(0x2026), 'the page\'s German text (ä, …) is looked at');
    assert.deepEqual(missing(wanted, subset), []);
  });

  await t.test('is cut down to a fraction of the full font', () => {
    const size = fs.statSync(path.join(Site, Font)).size;
    const fullSize = fs.statSync(FullFont).size;
    assert.ok(size < fullSize / 5, `${size} bytes of ${fullSize}`);
    assert.ok(subset.size < full.size / 3, `${subset.size} characters of ${full.size}`);
  });
});
