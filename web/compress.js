// Precompresses files of the page at build time with Node's own zlib:
// FILE.gz (gzip, level 9) and FILE.br (brotli, quality 11) beside each
// FILE, for web/serve.js and any server that sends precompressed files.
// The output depends on the input alone (gzip's header holds no time).
// Usage: node web/compress.js FILE...
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const TextTypes = new Set(['.html', '.js', '.css', '.txt', '.svg', '.json']);

function brotliMode(file) {
  const extension = path.extname(file);
  if (TextTypes.has(extension)) return zlib.constants.BROTLI_MODE_TEXT;
  if (extension === '.ttf' || extension === '.woff') return zlib.constants.BROTLI_MODE_FONT;
  return zlib.constants.BROTLI_MODE_GENERIC;
}

function compress(file) {
  const data = fs.readFileSync(file);
  fs.writeFileSync(`${file}.gz`, zlib.gzipSync(data, { level: 9 }));
  fs.writeFileSync(`${file}.br`, zlib.brotliCompressSync(data, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
      [zlib.constants.BROTLI_PARAM_MODE]: brotliMode(file),
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length,
    },
  }));
}

module.exports = { compress };

if (require.main === module) {
  try {
    for (const file of process.argv.slice(2)) compress(file);
  } catch (error) {
    console.error(`compress.js: ${error.message}`);
    process.exit(1);
  }
}
