// A small static file server for the page: `node web/serve.js FOLDER [PORT
// [HOST]]` serves FOLDER on http://HOST:PORT/ (127.0.0.1 and 8080 by
// default; HOST 0.0.0.0 serves every network the machine is on, for a
// classroom). The tests use it through serve(); it needs nothing beyond
// Node itself.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
};

// Starts serving root on host (the loopback address unless given);
// resolves to the server once it listens (port 0: any free port, see
// server.address().port).
function serve(root, port, host = '127.0.0.1') {
  const base = path.resolve(root);
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    let file = path.normalize(path.join(base, decodeURIComponent(url.pathname)));
    if (file !== base && !file.startsWith(base + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    if (url.pathname.endsWith('/')) file = path.join(file, 'index.html');
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      response.writeHead(200, {
        'Content-Type': Types[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
      });
      response.end(request.method === 'HEAD' ? undefined : data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

module.exports = { serve };

// The addresses others reach the server at: every IPv4 address of the
// machine's networks when it listens on all of them.
function addresses(host) {
  if (host !== '0.0.0.0' && host !== '::') return [host];
  const found = [];
  for (const list of Object.values(os.networkInterfaces())) {
    for (const a of list || []) if (a.family === 'IPv4' || a.family === 4) found.push(a.address);
  }
  return found.length > 0 ? found : [host];
}

if (require.main === module) {
  const root = process.argv[2] || 'build-web';
  const port = Number(process.argv[3] || 8080);
  const host = process.argv[4] || '127.0.0.1';
  if (!fs.existsSync(path.join(root, 'index.html'))) {
    console.error(`${root}/index.html is missing: run make web first.`);
    process.exit(1);
  }
  serve(root, port, host).then(
    (server) => {
      const urls = addresses(host).map((a) => `http://${a}:${server.address().port}/`);
      console.log(`Musternetz: ${urls.join(' ')} (Ctrl-C ends)`);
    },
    (error) => { console.error(`Cannot serve on ${host} port ${port}: ${error.message}`); process.exit(1); });
}
