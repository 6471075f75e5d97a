#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one line per figure: "name: value unit". Where node is installed, the
# diagram's document is also timed with V8's JSON.parse and JSON.stringify in the same run, as ratios (our MB/s over
# V8's; above 1 is faster).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
BUILD_DIR="$root/build-release" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DTARNIS_BUILD_TESTS=OFF \
  -DTARNIS_BUILD_BENCH=ON
export QT_QPA_PLATFORM=offscreen
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
document="$scratch/diagram.json"
for b in "$root"/build-release/bench/bench_*; do
  [ -x "$b" ] || continue
  if [ "$(basename "$b")" = bench_diagram ]; then
    "$b" --figures --document "$document" | tee "$scratch/diagram.txt"
  elif [ "$(basename "$b")" = bench_regex ]; then
    "$b" --figures --page "$scratch/page.html" | tee "$scratch/regex.txt"
  else
    "$b" --figures
  fi
done
if command -v node >/dev/null 2>&1 && [ -s "$document" ]; then
  read -r v8_parse v8_stringify < <(node "$root/bench/v8_json.js" "$document")
  awk -v bytes="$(stat -c %s "$document")" -v parse="$v8_parse" -v stringify="$v8_stringify" '
    /^diagram.serialize_5000_ms:/ { ours = bytes / 1e6 / ($2 / 1000); printf "diagram.stringify_vs_v8: %.2f x\n", ours / stringify }
    /^diagram.deserialize_5000_ms:/ { ours = bytes / 1e6 / ($2 / 1000); printf "diagram.parse_vs_v8: %.2f x\n", ours / parse }
  ' "$scratch/diagram.txt"
fi
# The regex scan again with V8, on the page bench_regex wrote: our time over V8's (below 1 is faster).
if command -v node >/dev/null 2>&1 && [ -s "$scratch/page.html" ]; then
  read -r v8_scan _ < <(node "$root/bench/v8_regex.js" "$scratch/page.html")
  awk -v v8="$v8_scan" '/^regex.scan_5mb_ms:/ { printf "regex.scan_vs_v8: %.2f x\n", $2 / v8 }' "$scratch/regex.txt"
fi
