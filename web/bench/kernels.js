// The largest run's training work alone (no page, no plot): the page's
// kernels under Node beside the native kernels, in the same run, with the
// ratio. Both programs are net/tests/wasm/largest_run.cpp, the WebAssembly
// one linked from the page's own objects.
// Usage: node web/bench/kernels.js NATIVE_PROGRAM WASM_JS
'use strict';

const { execFileSync } = require('node:child_process');

function run(command, args) {
  const out = execFileSync(command, args, { encoding: 'utf8' });
  const median = out.match(/^fast kernels, median of \d+: ([0-9.]+) s$/m);
  const plain = out.match(/^plain kernels: ([0-9.]+) s/m);
  const state = out.match(/final state ([0-9a-f]+)$/m);
  if (!median || !plain || !state) throw new Error(`unexpected output of ${command}:\n${out}`);
  return { fast: Number(median[1]), plain: Number(plain[1]), state: state[1] };
}

const [native, wasm] = process.argv.slice(2);
const n = run(native, []);
const w = run(process.execPath, ['--no-experimental-fetch', wasm]);
if (n.state !== w.state) throw new Error(`final states differ: native ${n.state}, wasm ${w.state}`);
console.log(`Largest run's training work, fast kernels (median of 5): native ${n.fast.toFixed(3)} s, `
  + `page's kernels under Node ${w.fast.toFixed(3)} s, ratio ${(w.fast / n.fast).toFixed(1)}`);
console.log(`The same, plain kernels (one run): native ${n.plain.toFixed(3)} s, `
  + `under Node ${w.plain.toFixed(3)} s, ratio ${(w.plain / n.plain).toFixed(1)}`);
console.log(`Final state the same in both builds: ${n.state}`);
