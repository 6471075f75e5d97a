// Times V8's JSON.parse and JSON.stringify on a JSON file; prints "<parse MB/s> <stringify MB/s>" (MB of the file's
// bytes). Each is the median of a few runs after one unmeasured run.
'use strict';
const fs = require('fs');

const text = fs.readFileSync(process.argv[2], 'utf8');
const megabytes = Buffer.byteLength(text, 'utf8') / 1e6;

function medianMbPerS(work) {
  work();
  const seconds = [];
  for (let i = 0; i < 5; ++i) {
    const start = process.hrtime.bigint();
    work();
    seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  seconds.sort((a, b) => a - b);
  return megabytes / seconds[2];
}

let value;
const parse = medianMbPerS(() => { value = JSON.parse(text); });
const stringify = medianMbPerS(() => JSON.stringify(value));
console.log(`${parse.toFixed(1)} ${stringify.toFixed(1)}`);
