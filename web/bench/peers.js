// The JavaScript network libraries a teacher might pick instead, on the work
// of the page's largest run under Node: 64 inputs (the start patterns on an
// 8 x 8 grid: the letters A, B, F, R and one-hot teacher vectors for 10
// patterns), 20 hidden and 10 output units, sigmoids, one update after every
// pattern, rate 0.5, no momentum, 32768 epochs. Neither keeps the exact rule
// of rounding that the page keeps (both compute in doubles throughout and
// fuse or reorder nothing on purpose, but round nothing to float either), so
// their weights differ from the page's; the comparison is of speed alone.
// Needs `npm ci` in web/bench/peers (make bench does it).
// Usage: node web/bench/peers.js
'use strict';

const path = require('node:path');

const peers = path.join(__dirname, 'peers', 'node_modules');
const brain = require(path.join(peers, 'brain.js'));
const convnetjs = require(path.join(peers, 'convnetjs'));

const Inputs = 64;
const Hidden = 20;
const Outputs = 10;
const Patterns = 10;
const Epochs = 32768;
const Rate = 0.5;

// The start pattern table (patterns/pattern_table.cpp): cell numbers from 1.
const Letters = [
  [8, 12, 14, 16, 20, 21, 22, 23, 24, 25, 26, 30, 31, 35, 36, 40],
  [6, 7, 8, 11, 14, 16, 19, 21, 22, 23, 26, 29, 31, 34, 36, 37, 38],
  [6, 7, 8, 9, 11, 16, 17, 18, 21, 26, 31, 36],
  [6, 7, 8, 11, 14, 16, 19, 21, 22, 23, 26, 27, 31, 33, 36, 39],
];
const table = [];
for (let p = 0; p < Patterns; ++p) {
  const input = new Array(Inputs).fill(0);
  if (p < Letters.length) for (const cell of Letters[p]) input[cell - 1] = 1;
  const output = new Array(Outputs).fill(0);
  output[p] = 1;
  table.push({ input, output });
}

function seconds(run) {
  const start = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - start) / 1e9;
}

function brainJs() {
  const net = new brain.NeuralNetwork({ hiddenLayers: [Hidden], activation: 'sigmoid' });
  // It refuses 0 for the error threshold and the momentum: the smallest
  // positive numbers instead, so that every epoch runs and momentum adds
  // nothing.
  return seconds(() => net.train(table, {
    iterations: Epochs, errorThresh: Number.MIN_VALUE, learningRate: Rate, momentum: Number.MIN_VALUE, log: false,
  }));
}

function convNetJs() {
  // Built layer by layer, so that the outputs are sigmoids as well (its
  // regression layer would put a linear layer of its own in front).
  const net = new convnetjs.Net();
  net.layers = [
    new convnetjs.InputLayer({ out_sx: 1, out_sy: 1, out_depth: Inputs }),
    new convnetjs.FullyConnLayer({ in_sx: 1, in_sy: 1, in_depth: Inputs, num_neurons: Hidden, bias_pref: 0 }),
    new convnetjs.SigmoidLayer({ in_sx: 1, in_sy: 1, in_depth: Hidden }),
    new convnetjs.FullyConnLayer({ in_sx: 1, in_sy: 1, in_depth: Hidden, num_neurons: Outputs, bias_pref: 0 }),
    new convnetjs.SigmoidLayer({ in_sx: 1, in_sy: 1, in_depth: Outputs }),
    new convnetjs.RegressionLayer({ in_sx: 1, in_sy: 1, in_depth: Outputs }),
  ];
  const trainer = new convnetjs.Trainer(net, {
    method: 'sgd', learning_rate: Rate, momentum: 0, batch_size: 1, l2_decay: 0,
  });
  const volumes = table.map(({ input }) => {
    const v = new convnetjs.Vol(1, 1, Inputs, 0);
    for (let i = 0; i < Inputs; ++i) v.w[i] = input[i];
    return v;
  });
  return seconds(() => {
    for (let e = 0; e < Epochs; ++e) {
      for (let p = 0; p < Patterns; ++p) trainer.train(volumes[p], table[p].output);
    }
  });
}

function version(name) {
  return require(path.join(peers, name, 'package.json')).version;
}

console.log(`brain.js ${version('brain.js')} under Node, the same work: ${brainJs().toFixed(2)} s`);
console.log(`ConvNetJS ${version('convnetjs')} under Node, the same work: ${convNetJs().toFixed(2)} s`);
