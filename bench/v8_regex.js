// Times V8 on bench_regex's scan: every match of /<a href="([^"]+)">/g over the page file, collecting group 1, as
// the page's text in memory (its decoding from UTF-8 is not timed). Prints "<best ms> <matches>", the best of a few
// runs after one unmeasured run.
'use strict';
const fs = require('fs');

const text = fs.readFileSync(process.argv[2], 'utf8');
const runs = Number(process.argv[3] || 5);

function scan() {
  const re = /<a href="([^"]+)">/g;
  const links = [];
  let m;
  while ((m = re.exec(text)) !== null)
    links.push(m[1]);
  return links;
}

let found = scan().length;
let best = Infinity;
for (let i = 0; i < runs; ++i) {
  const start = process.hrtime.bigint();
  found = scan().length;
  best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
}
console.log(`${best.toFixed(2)} ${found}`);
