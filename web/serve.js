// A small static file server for the page: `node web/serve.js FOLDER [PORT
// [HOST]]` serves FOLDER on http://HOST:PORT/ (127.0.0.1 and 8080 by
// default; HOST 0.0.0.0 serves every network the machine is on, for a
// classroom, and prints the address to open with its QR code). The tests
// use it through serve().
//
// Every request is untrusted: whatever arrives gets an answer (4xx for what
// is not a plain GET or HEAD of a file in the folder) and the next request
// is served; nothing outside the folder is ever read. A file's gzip or
// brotli form made at build time (FILE.gz, FILE.br, web/compress.js) is
// sent instead of it when the browser takes it and it is not older than the
// file.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { pipeline } = require('node:stream');

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
};

// The precompressed forms, in the order preferred when sizes tie.
const Encodings = [
  { name: 'br', suffix: '.br' },
  { name: 'gzip', suffix: '.gz' },
];

// A request's line and headers together stay below this (431 otherwise);
// its path below MaxPath characters (414).
const MaxHeaderBytes = 16384;
const MaxPath = 1024;

class Refusal extends Error {
  constructor(status) {
    super(http.STATUS_CODES[status]);
    this.status = status;
  }
}

// The folder's path parts named by a request's target ('/a/b.js?x' ->
// ['a', 'b.js']; a trailing '/' adds 'index.html'), or a Refusal: not a
// path from the root, a bad escape, an empty part, a NUL or other control
// character, a slash or backslash inside a part, '.' or '..', a hidden
// file.
function parts(target) {
  if (typeof target !== 'string' || !target.startsWith('/')) throw new Refusal(400);
  const end = target.search(/[?#]/);
  const pathname = end < 0 ? target : target.slice(0, end);
  if (pathname.length > MaxPath) throw new Refusal(414);
  const raw = pathname.slice(1).split('/');
  if (raw[raw.length - 1] === '') raw[raw.length - 1] = 'index.html';
  return raw.map((part) => {
    let name;
    try {
      name = decodeURIComponent(part);
    } catch {
      throw new Refusal(400);
    }
    if (name === '' || /[\u0000-\u001f\u007f/\\]/.test(name) || name === '.' || name === '..') {
      throw new Refusal(400);
    }
    if (name.startsWith('.')) throw new Refusal(404);
    return name;
  });
}

// The encodings the browser takes (Accept-Encoding, q-values honoured;
// '*' stands for any not named).
function accepted(header) {
  const q = new Map();
  for (const item of String(header || '').split(',')) {
    const [token, ...params] = item.trim().toLowerCase().split(';');
    if (!token) continue;
    let weight = 1;
    for (const p of params) {
      const m = /^\s*q\s*=\s*([0-9.]+)\s*$/.exec(p);
      if (m) weight = Number(m[1]);
    }
    q.set(token, Number.isFinite(weight) ? weight : 0);
  }
  const takes = (name) => (q.has(name) ? q.get(name) > 0 : q.has('*') && q.get('*') > 0);
  return Encodings.filter((e) => takes(e.name));
}

// Inside the folder, after every link is followed.
function inside(real, base) {
  return real === base || real.startsWith(base + path.sep);
}

async function statOrNull(file) {
  try {
    return await fs.promises.stat(file);
  } catch {
    return null;
  }
}

// What a request for file sends: the file itself or its smallest fresh
// precompressed form that the browser takes.
async function choose(file, stat, acceptEncoding, base) {
  let best = { file, stat, encoding: null };
  for (const encoding of accepted(acceptEncoding)) {
    const candidate = file + encoding.suffix;
    const s = await statOrNull(candidate);
    if (!s || !s.isFile() || s.mtimeMs < stat.mtimeMs || s.size >= best.stat.size) continue;
    if (!inside(await fs.promises.realpath(candidate), base)) continue;
    best = { file: candidate, stat: s, encoding: encoding.name };
  }
  return best;
}

function refuse(response, status, headers = {}) {
  const body = `${status} ${http.STATUS_CODES[status]}\n`;
  response.writeHead(status, {
    'Content-Type': 'text/plain; charset=utf-8',
    'Content-Length': Buffer.byteLength(body),
    ...headers,
  });
  response.end(body);
}

async function answer(base, request, response) {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    refuse(response, 405, { Allow: 'GET, HEAD' });
    return;
  }
  const file = path.join(base, ...parts(request.url));
  const stat = await statOrNull(file);
  if (!stat) throw new Refusal(404);
  if (!inside(await fs.promises.realpath(file), base)) throw new Refusal(404);
  if (stat.isDirectory()) {
    const pathname = request.url.replace(/[?#].*$/s, '');
    response.writeHead(301, { Location: `${pathname}/`, 'Content-Length': 0 }).end();
    return;
  }
  if (!stat.isFile()) throw new Refusal(404);

  const sent = await choose(file, stat, request.headers['accept-encoding'], base);
  const handle = await fs.promises.open(sent.file, 'r');
  let opened = handle;
  try {
    // The length is that of the file opened, so what is sent matches it.
    const size = (await handle.stat()).size;
    const tag = `"${size.toString(16)}-${Math.floor(sent.stat.mtimeMs).toString(16)}${sent.encoding ? `-${sent.encoding}` : ''}"`;
    const headers = {
      'Content-Type': Types[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      ETag: tag,
      Vary: 'Accept-Encoding',
      'X-Content-Type-Options': 'nosniff',
    };
    if (sent.encoding) headers['Content-Encoding'] = sent.encoding;
    const match = request.headers['if-none-match'];
    if (match && match.split(',').some((t) => t.trim().replace(/^W\//, '') === tag)) {
      response.writeHead(304, headers).end();
      return;
    }
    headers['Content-Length'] = size;
    response.writeHead(200, headers);
    if (request.method === 'HEAD' || size === 0) {
      response.end();
      return;
    }
    opened = null;  // the stream closes it
    pipeline(handle.createReadStream({ start: 0, end: size - 1 }), response, () => {});
  } finally {
    if (opened) await opened.close();
  }
}

// Starts serving root on host (the loopback address unless given);
// resolves to the server once it listens (port 0: any free port, see
// server.address().port).
function serve(root, port, host = '127.0.0.1') {
  const base = fs.realpathSync(path.resolve(root));
  const server = http.createServer({ maxHeaderSize: MaxHeaderBytes }, (request, response) => {
    answer(base, request, response).catch((error) => {
      const status = error instanceof Refusal ? error.status : 500;
      if (!response.headersSent) {
        refuse(response, status);
      } else {
        response.destroy();
      }
    });
  });
  // What the HTTP parser itself rejects: too large, not HTTP at all. Once
  // an answer has begun on the connection, it is only closed: a second
  // answer must not break into the first.
  server.on('clientError', (error, socket) => {
    if (error.code === 'ECONNRESET' || !socket.writable || socket.bytesWritten > 0) {
      socket.destroy();
      return;
    }
    const status = error.code === 'HPE_HEADER_OVERFLOW' ? 431
      : error.code === 'ERR_HTTP_REQUEST_TIMEOUT' ? 408 : 400;
    const body = `${status} ${http.STATUS_CODES[status]}\n`;
    socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\nContent-Type: text/plain\r\n`
      + `Content-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`);
  });
  // CONNECT takes the socket away from the HTTP server: refused here.
  server.on('connect', (request, socket) => {
    socket.on('error', () => {});
    socket.end('HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\n'
      + 'Connection: close\r\n\r\n');
  });
  // A client that sends its headers slowly holds a connection no longer.
  server.headersTimeout = 20000;
  server.requestTimeout = 30000;
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      // Once listening, a failure to take a connection (too many open
      // files, say) costs that connection only.
      server.on('error', (error) => console.error(`serve.js: ${error.message}`));
      resolve(server);
    });
  });
}

// How likely an address is to be the one the class can reach: the usual
// local networks first, then other addresses, then links that only reach
// the next machine and interfaces of containers and virtual machines.
function rank(name, address) {
  if (/^(docker|br-|veth|virbr|vboxnet|vmnet|lxcbr|lxdbr|podman|cni|flannel|tun|tap|wg)/.test(name)) return 3;
  if (address.startsWith('169.254.')) return 2;
  if (/^(10\.|192\.168\.|172\.(1[6-9]|2\d|3[01])\.)/.test(address)) return 0;
  return 1;
}

// The addresses others reach the server at, most likely first: on every
// network (0.0.0.0 or ::), each IPv4 address of the machine's interfaces
// (interfaces: as os.networkInterfaces() gives them), the loopback ones
// last; else the host itself.
function addresses(host, interfaces = os.networkInterfaces()) {
  if (host !== '0.0.0.0' && host !== '::') return [host];
  const outside = [];
  const loopback = [];
  for (const [name, list] of Object.entries(interfaces)) {
    for (const a of list || []) {
      if (a.family !== 'IPv4' && a.family !== 4) continue;
      if (a.internal || a.address.startsWith('127.')) {
        loopback.push(a.address);
      } else {
        outside.push({ address: a.address, rank: rank(name, a.address) });
      }
    }
  }
  outside.sort((a, b) => a.rank - b.rank);
  const found = outside.map((a) => a.address).concat(loopback);
  return found.length > 0 ? found : [host === '::' ? '::1' : '127.0.0.1'];
}

// What make serve prints once the server listens: the address to open,
// the others the machine has, and, when it serves a network, the first
// address as a QR code for a phone's camera (the npm qrcode package, drawn
// with half blocks).
async function banner(host, port, interfaces = os.networkInterfaces()) {
  const urls = addresses(host, interfaces).map((a) => `http://${a.includes(':') ? `[${a}]` : a}:${port}/`);
  const lines = [`Musternetz: open ${urls[0]}`];
  if (urls.length > 1) lines.push(`  (also ${urls.slice(1).join(' ')})`);
  if (host === '0.0.0.0' || host === '::') {
    let qrcode = null;
    try {
      qrcode = require('qrcode');
    } catch {
      lines.push('  (no QR code: the npm package qrcode is missing; make web installs it)');
    }
    if (qrcode) lines.push(await qrcode.toString(urls[0], { type: 'terminal', small: true }));
  }
  lines.push('Ctrl-C ends.');
  return lines.join('\n');
}

module.exports = { serve, addresses, banner, accepted };

if (require.main === module) {
  const root = process.argv[2] || 'build-web';
  const port = Number(process.argv[3] || 8080);
  const host = process.argv[4] || '127.0.0.1';
  if (!fs.existsSync(path.join(root, 'index.html'))) {
    console.error(`${root}/index.html is missing: run make web first.`);
    process.exit(1);
  }
  serve(root, port, host).then(
    async (server) => { console.log(await banner(host, server.address().port)); },
    (error) => { console.error(`Cannot serve on ${host} port ${port}: ${error.message}`); process.exit(1); });
}
