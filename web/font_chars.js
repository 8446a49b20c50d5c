// The characters the page's font is cut down to (by pyftsubset, at build
// time), one hexadecimal code point a line:
// - code page 437 in Unicode, all 256: the graphic forms of its control
//   codes, printable ASCII, and its upper half as the program maps it (read
//   from the program's own table, so that the two never part);
// - what the character-cell plot writes: the braille block (which DejaVu
//   Sans Mono lacks; pyftsubset takes what the font has) and the half
//   blocks;
// - every character that the page's own files contain (its German texts).
// Usage: node web/font_chars.js OUT CP437_CPP PAGE_FILE...
'use strict';

const fs = require('node:fs');

// Code page 437's glyphs for its bytes 1 to 31 and 127 (byte 0 is blank).
const ControlGlyphs = [
  0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
  0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC,
  0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x2302,
];

// The upper half of code page 437 as term/cp437.cpp maps it: the 128
// entries of its HighHalf table.
function highHalf(source) {
  const table = /HighHalf\[128\]\s*=\s*\{([^}]*)\}/.exec(source);
  const codes = table ? [...table[1].replace(/\/\/.*$/gm, '').matchAll(/0x([0-9A-Fa-f]+)/g)] : [];
  if (codes.length !== 128) {
    throw new Error(`expected the 128 entries of HighHalf[128] in the code page table, found ${codes.length}`);
  }
  return codes.map((m) => parseInt(m[1], 16));
}

function main([out, cp437, ...pageFiles]) {
  if (!out || !cp437) throw new Error('usage: font_chars.js OUT CP437_CPP PAGE_FILE...');
  const chars = new Set(ControlGlyphs);
  for (let c = 0x20; c < 0x7F; ++c) chars.add(c);
  for (const c of highHalf(fs.readFileSync(cp437, 'utf8'))) chars.add(c);
  for (let c = 0x2800; c <= 0x28FF; ++c) chars.add(c);
  for (const c of [0x2580, 0x2584, 0x2588]) chars.add(c);
  for (const file of pageFiles) {
    for (const ch of fs.readFileSync(file, 'utf8')) {
      const c = ch.codePointAt(0);
      if (c > 0x7F) chars.add(c);
    }
  }
  const lines = [...chars].sort((a, b) => a - b).map((c) => c.toString(16).toUpperCase().padStart(4, '0'));
  fs.writeFileSync(out, lines.join('\n') + '\n');
}

try {
  main(process.argv.slice(2));
} catch (error) {
  console.error(`font_chars.js: ${error.message}`);
  process.exit(1);
}
