// The page's server (web/serve.js) as make serve runs it, on a folder of
// its own with a secret beside it: raw requests that are malformed, hostile
// or too large each get their 4xx and the next request is served; nothing
// outside the folder is ever sent; the precompressed forms are chosen from
// Accept-Encoding with the right headers; HEAD sends headers only; the
// address a class should open comes first, with its QR code.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { describe, test, before, after } = require('node:test');
const { compress } = require('../compress.js');
const { addresses, banner } = require('../serve.js');

const ServeJs = path.join(__dirname, '..', 'serve.js');
const Secret = 'SECRET-beside-the-folder-4711';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'musternetz-serve-'));
const site = path.join(scratch, 'site');
const Html = '<!doctype html><title>Musternetz</title>\n' + '<p>Wieviele Muster sollen gelernt werden?</p>\n'.repeat(40);
const Wasm = Buffer.concat([Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]), Buffer.alloc(4000, 7)]);
// Bytes that no compression makes smaller (xorshift).
const Noise = Buffer.alloc(3000);
for (let i = 0, x = 2463534242; i < Noise.length; ++i) {
  x ^= x << 13;
  x ^= x >>> 17;
  x ^= x << 5;
  Noise[i] = x & 0xFF;
}

function write(file, content) {
  fs.mkdirSync(path.dirname(path.join(site, file)), { recursive: true });
  fs.writeFileSync(path.join(site, file), content);
}

function makeSite() {
  fs.writeFileSync(path.join(scratch, 'secret.txt'), Secret);
  write('index.html', Html);
  write('app.wasm', Wasm);
  write('noise.ttf', Noise);
  write('sub/index.html', '<p>sub</p>\n');
  write('.hidden', Secret);
  write('stale.js', 'old();\n'.repeat(100));
  write('gone.js', 'gone();\n'.repeat(100));
  for (const file of ['index.html', 'app.wasm', 'noise.ttf', 'stale.js', 'gone.js']) {
    compress(path.join(site, file));
  }
  // stale.js changed after it was compressed; gone.js left only its forms.
  write('stale.js', 'fresh();\n'.repeat(100));
  const later = new Date(Date.now() + 60000);
  fs.utimesSync(path.join(site, 'stale.js'), later, later);
  fs.rmSync(path.join(site, 'gone.js'));
  // Links that lead out of the folder.
  fs.symlinkSync(path.join(scratch, 'secret.txt'), path.join(site, 'out.txt'));
  fs.symlinkSync(scratch, path.join(site, 'outdir'));
}

// The server as make serve starts it: its own process, any free port.
let child;
let port;
const everything = [];  // every response's bytes, to look for the secret in

function startServer() {
  child = spawn(process.execPath, [ServeJs, site, '0', '127.0.0.1'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /open http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.once('exit', (code) => reject(new Error(`serve.js ended (${code}): ${stderr}`)));
  });
}

// Sends bytes as they are and collects everything the server answers until
// it closes the connection (at most 5 s). The connection stays open for
// the answers, as a browser's does (end: half-closed once sent).
function raw(bytes, { end = false } = {}) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const socket = net.connect(port, '127.0.0.1', () => (end ? socket.end(bytes) : socket.write(bytes)));
    socket.setTimeout(5000, () => socket.destroy(new Error(`no end of answer to ${JSON.stringify(String(bytes).slice(0, 80))}`)));
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('close', () => {
      const all = Buffer.concat(chunks);
      everything.push(all);
      resolve(all);
    });
  });
}

function statuses(answer) {
  return [...answer.toString('latin1').matchAll(/^HTTP\/1\.1 (\d{3}) /gm)].map((m) => Number(m[1]));
}

function get(target, headers = {}, method = 'GET') {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path: target, method, headers, agent: false }, (response) => {
      const chunks = [];
      response.on('data', (d) => chunks.push(d));
      response.on('end', () => {
        const body = Buffer.concat(chunks);
        everything.push(body);
        resolve({ status: response.statusCode, headers: response.headers, body });
      });
    });
    request.on('error', reject);
    request.end();
  });
}

function decode(body, encoding) {
  if (encoding === 'br') return zlib.brotliDecompressSync(body);
  if (encoding === 'gzip') return zlib.gunzipSync(body);
  return body;
}

before(async () => {
  makeSite();
  port = await startServer();
});

after(() => {
  if (child) child.kill();
  fs.rmSync(scratch, { recursive: true, force: true });
});

describe('a request that is not a plain GET or HEAD of a file in the folder', () => {
  const Host = 'Host: 127.0.0.1\r\nConnection: close\r\n';
  const line = (target, method = 'GET') => `${method} ${target} HTTP/1.1\r\n${Host}\r\n`;
  const cases = [
    ['a lone percent sign', line('/%'), 400],
    ['two slashes', line('//'), 400],
    ['an escape cut short', line('/%E0%A4%A'), 400],
    ['an escape that is not UTF-8', line('/%FF'), 400],
    ['an escaped NUL', line('/a%00b'), 400],
    ['a NUL as it is', `GET /a\0b HTTP/1.1\r\n${Host}\r\n`, 400],
    ['an escaped control character', line('/a%0Ab'), 400],
    ['an empty part', line('/sub//index.html'), 400],
    ['..', line('/../secret.txt'), 400],
    ['.. deeper down', line('/sub/../../secret.txt'), 400],
    ['.', line('/./index.html'), 400],
    ['.. escaped', line('/%2e%2e/secret.txt'), 400],
    ['.. and slash escaped', line('/%2E%2E%2Fsecret.txt'), 400],
    ['.. escaped below a folder', line('/sub/..%2f..%2fsecret.txt'), 400],
    ['a backslash', line('/..%5csecret.txt'), 400],
    ['an absolute address', line('http://127.0.0.1/index.html'), 400],
    ['the server as target', line('*', 'OPTIONS'), 405],
    ['a link to a file outside', line('/out.txt'), 404],
    ['a link to a folder outside', line('/outdir/secret.txt'), 404],
    ['a hidden file', line('/.hidden'), 404],
    ['a file that is not there', line('/missing.js'), 404],
    ['a file of which only the compressed forms are left', line('/gone.js'), 404],
    ['POST', line('/index.html', 'POST'), 405],
    ['PUT', `PUT /index.html HTTP/1.1\r\n${Host}Content-Length: 5\r\n\r\nhello`, 405],
    ['DELETE', line('/index.html', 'DELETE'), 405],
    ['OPTIONS', line('/index.html', 'OPTIONS'), 405],
    ['TRACE', line('/index.html', 'TRACE'), 405],
    ['CONNECT', 'CONNECT 127.0.0.1:22 HTTP/1.1\r\nHost: 127.0.0.1:22\r\n\r\n', 405],
    ['a header of 20 KB', `GET / HTTP/1.1\r\n${Host}X-Big: ${'a'.repeat(20000)}\r\n\r\n`, 431],
    ['a path of 20 KB', line(`/${'a'.repeat(20000)}`), 431],
    ['a path of 2 KB', line(`/${'a'.repeat(2000)}`), 414],
    ['no Host', 'GET / HTTP/1.1\r\n\r\n', 400],
    ['not HTTP at all', 'HELLO\r\n\r\n', 400],
    ['a request line alone, then the end', 'GET / HTTP/1.1\r\n', 400, { end: true }],
    ['a body that breaks off the HTTP', `GET / HTTP/1.1\r\n${Host}Transfer-Encoding: chunked\r\n\r\nzz\r\n`, 400],
  ];
  for (const [name, request, status, options] of cases) {
    test(`${name}: ${status}, and the next request is served`, async () => {
      assert.deepEqual(statuses(await raw(request, options)), [status]);
      assert.equal(child.exitCode, null, 'the server still runs');
      const next = await get('/');
      assert.equal(next.status, 200);
      assert.equal(next.body.toString(), Html);
    });
  }

  test('405 names the methods there are', async () => {
    const answer = (await raw(line('/', 'POST'))).toString('latin1');
    assert.match(answer, /^Allow: GET, HEAD\r$/m);
  });

  test('after a refused request, the next one on the same connection is answered', async () => {
    const answer = await raw(`GET /% HTTP/1.1\r\nHost: x\r\n\r\nGET /.. HTTP/1.1\r\nHost: x\r\n\r\n${line('/sub/')}`);
    assert.deepEqual(statuses(answer), [400, 400, 200]);
    assert.match(answer.toString(), /<p>sub<\/p>\n$/);
  });

  test('a query is no part of the path', async () => {
    const answer = await get('/index.html?x=%&y=/../secret.txt');
    assert.equal(answer.status, 200);
    assert.equal(answer.body.toString(), Html);
  });

  test('a folder without its slash is sent to it', async () => {
    const answer = await get('/sub');
    assert.equal(answer.status, 301);
    assert.equal(answer.headers.location, '/sub/');
  });
});

describe('what is sent', () => {
  const html = 'text/html; charset=utf-8';
  const cases = [
    // target, Accept-Encoding, encoding sent, Content-Type, content
    ['/', undefined, undefined, html, Html],
    ['/', 'gzip', 'gzip', html, Html],
    ['/', 'br', 'br', html, Html],
    ['/index.html', 'gzip, deflate, br, zstd', 'br', html, Html],
    ['/index.html', 'br;q=0, gzip', 'gzip', html, Html],
    ['/index.html', 'GZIP;Q=0.5', 'gzip', html, Html],
    ['/index.html', '*', 'br', html, Html],
    ['/index.html', 'gzip;q=0, *', 'br', html, Html],
    ['/index.html', '*;q=0', undefined, html, Html],
    ['/index.html', 'identity', undefined, html, Html],
    ['/index.html', 'deflate, zstd', undefined, html, Html],
    ['/app.wasm', 'gzip, br', 'br', 'application/wasm', Wasm],
    // Compressed it would be larger: sent as it is.
    ['/noise.ttf', 'gzip, br', undefined, 'font/ttf', Noise],
    // Its compressed forms are older than it: they are not sent.
    ['/stale.js', 'gzip, br', undefined, 'text/javascript; charset=utf-8', 'fresh();\n'.repeat(100)],
  ];
  for (const [target, accept, encoding, type, content] of cases) {
    test(`${target} for Accept-Encoding ${accept === undefined ? '(none)' : `"${accept}"`}: ${encoding || 'as it is'}`, async () => {
      const answer = await get(target, accept === undefined ? {} : { 'Accept-Encoding': accept });
      assert.equal(answer.status, 200);
      assert.equal(answer.headers['content-encoding'], encoding);
      assert.equal(answer.headers['content-type'], type);
      assert.equal(answer.headers.vary, 'Accept-Encoding');
      assert.equal(Number(answer.headers['content-length']), answer.body.length);
      assert.deepEqual(decode(answer.body, encoding), Buffer.from(content));
      if (encoding) assert.ok(answer.body.length < Buffer.from(content).length);
    });
  }

  test('HEAD: the headers GET sends, and no body', async () => {
    for (const accept of ['br', 'gzip', 'identity']) {
      const head = await get('/index.html', { 'Accept-Encoding': accept }, 'HEAD');
      const body = await get('/index.html', { 'Accept-Encoding': accept });
      for (const name of ['content-type', 'content-length', 'content-encoding', 'vary', 'etag']) {
        assert.equal(head.headers[name], body.headers[name], `${name} for ${accept}`);
      }
    }
    // On one connection: were a body sent after HEAD's headers, it would
    // stand where the next answer's status line must.
    const answer = (await raw('HEAD /index.html HTTP/1.1\r\nHost: x\r\nAccept-Encoding: br\r\n\r\n'
      + 'GET /missing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n')).toString('latin1');
    assert.match(answer, /Content-Length: \d+\r\n(?:[^\r\n]+\r\n)*\r\nHTTP\/1\.1 404 /);
    assert.deepEqual(statuses(answer), [200, 404]);
  });

  test('a file the browser has already is not sent again, in each form its own', async () => {
    const tags = new Set();
    for (const accept of ['br', 'gzip', 'identity']) {
      const first = await get('/index.html', { 'Accept-Encoding': accept });
      tags.add(first.headers.etag);
      const again = await get('/index.html', { 'Accept-Encoding': accept, 'If-None-Match': first.headers.etag });
      assert.equal(again.status, 304);
      assert.equal(again.body.length, 0);
    }
    assert.equal(tags.size, 3);
  });

  test('nothing from outside the folder was ever sent', () => {
    assert.ok(everything.length > 40, `${everything.length} answers looked at`);
    for (const answer of everything) assert.equal(answer.includes(Secret), false);
  });
});

describe('the addresses make serve prints', () => {
  // As os.networkInterfaces() gives them, the loopback interface first.
  const Interfaces = {
    lo: [{ address: '127.0.0.1', family: 'IPv4', internal: true }, { address: '::1', family: 'IPv6', internal: true }],
    docker0: [{ address: '172.17.0.1', family: 'IPv4', internal: false }],
    eth1: [{ address: '169.254.3.4', family: 'IPv4', internal: false }],
    wlan0: [{ address: '192.168.1.20', family: 'IPv4', internal: false },
      { address: 'fe80::1', family: 'IPv6', internal: false }],
    eth0: [{ address: '203.0.113.5', family: 4, internal: false }],
  };
  const cases = [
    ['every network', '0.0.0.0', Interfaces, ['192.168.1.20', '203.0.113.5', '169.254.3.4', '172.17.0.1', '127.0.0.1']],
    ['every network, IPv6 too', '::', Interfaces, ['192.168.1.20', '203.0.113.5', '169.254.3.4', '172.17.0.1', '127.0.0.1']],
    ['a machine on no network', '0.0.0.0', { lo: Interfaces.lo }, ['127.0.0.1']],
    ['one address', '127.0.0.1', Interfaces, ['127.0.0.1']],
  ];
  for (const [name, host, interfaces, expected] of cases) {
    test(`${name}: ${expected[0]} first`, () => assert.deepEqual(addresses(host, interfaces), expected));
  }

  test('serving a network: the address to open first, with its QR code', async (t) => {
    let qrcode;
    try {
      qrcode = require('qrcode');
    } catch {
      t.skip('the npm package qrcode is not installed (make web)');
      return;
    }
    const text = await banner('0.0.0.0', 8080, Interfaces);
    const lines = text.split('\n');
    assert.equal(lines[0], 'Musternetz: open http://192.168.1.20:8080/');
    assert.match(lines[1], /also http:\/\/203\.0\.113\.5:8080\/ .* http:\/\/127\.0\.0\.1:8080\/\)$/);
    const code = await qrcode.toString('http://192.168.1.20:8080/', { type: 'terminal', small: true });
    assert.ok(text.includes(code), 'the QR code of the first address');
    assert.ok(code.includes('\u2580') && code.split('\n').length > 10, 'a QR code drawn in half blocks');
  });

  test('serving this machine alone: its address, no QR code', async () => {
    const text = await banner('127.0.0.1', 8080, Interfaces);
    assert.equal(text, 'Musternetz: open http://127.0.0.1:8080/\nCtrl-C ends.');
  });
});
