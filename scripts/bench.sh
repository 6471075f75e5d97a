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
# The document again with V8, alternately with ours in three rounds, so that a busy moment weighs on both alike: the
# best of each side over the rounds, as our MB/s over V8's.
if command -v node >/dev/null 2>&1 && [ -s "$document" ]; then
  : >"$scratch/alternate.txt"
  for round in 1 2 3; do
    "$root/build-release/bench/bench_diagram" --document-only >>"$scratch/alternate.txt"
    node "$root/bench/v8_json.js" "$document" | awk '{ print "v8:", $1, $2 }' >>"$scratch/alternate.txt"
  done
  awk -v bytes="$(stat -c %s "$document")" '
    function best(old, new) { return old == "" || new < old ? new : old }
    function most(old, new) { return old == "" || new > old ? new : old }
    /^diagram.serialize_5000_ms:/ { serialize = best(serialize, $2) }
    /^diagram.deserialize_5000_ms:/ { deserialize = best(deserialize, $2) }
    /^v8:/ { parse = most(parse, $2); stringify = most(stringify, $3) }
    END {
      printf "diagram.stringify_vs_v8: %.2f x\n", bytes / 1e6 / (serialize / 1000) / stringify
      printf "diagram.parse_vs_v8: %.2f x\n", bytes / 1e6 / (deserialize / 1000) / parse
    }' "$scratch/alternate.txt"
fi
# The regex scan again with V8, on the page bench_regex wrote: our time over V8's (below 1 is faster).
if command -v node >/dev/null 2>&1 && [ -s "$scratch/page.html" ]; then
  read -r v8_scan _ < <(node "$root/bench/v8_regex.js" "$scratch/page.html")
  awk -v v8="$v8_scan" '/^regex.scan_5mb_ms:/ { printf "regex.scan_vs_v8: %.2f x\n", $2 / v8 }' "$scratch/regex.txt"
fi

# Node-RED 4 runs the engine bench's loop too (bench/nodered/loop.js), alternately with ours in the same run so that
# load weighs on both alike: best of three each, as a ratio of node executions per second (ours over Node-RED's).
# Its packages are installed once from the committed lockfile into the cache; without npm or the registry the
# comparison is skipped with a note, never failing the bench.
nodered_compare() {
  local engine="$root/build-release/bench/bench_engine" runner="$root/bench/nodered"
  local cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnis-bench/nodered"
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "bench.sh: node or npm missing, the Node-RED comparison is skipped" >&2
    return 0
  fi
  [ -x "$engine" ] || return 0
  if [ ! -d "$cache/node_modules/node-red" ] || ! cmp -s "$runner/package-lock.json" "$cache/package-lock.json"; then
    # The lockfile is copied first and removed again on failure, so a broken install is retried next time.
    if ! { mkdir -p "$cache" && cp "$runner/package.json" "$runner/package-lock.json" "$cache/" \
        && (cd "$cache" && timeout 900 npm ci --no-audit --no-fund --loglevel=error) >"$scratch/npm.txt" 2>&1; }; then
      rm -f "$cache/package-lock.json"
      echo "bench.sh: Node-RED could not be installed into $cache (offline?), the comparison is skipped" >&2
      tail -n 5 "$scratch/npm.txt" >&2 || true
      return 0
    fi
  fi
  local i ours theirs best_ours=0 best_theirs=0
  for i in 1 2 3; do
    ours="$("$engine" --plain 2>>"$scratch/nodered.txt" | awk '/^engine.node_executions_per_s:/ { print $2 }')" || true
    theirs="$(node "$runner/loop.js" --modules "$cache" 2>>"$scratch/nodered.txt" \
      | awk '/^executions_per_s / { print $2 }')" || true
    if [ -z "$ours" ] || [ -z "$theirs" ]; then
      echo "bench.sh: a run of the Node-RED comparison failed, it is skipped" >&2
      tail -n 5 "$scratch/nodered.txt" >&2 || true
      return 0
    fi
    echo "bench.sh: Node-RED comparison, round $i: ours $ours, Node-RED $theirs node executions/s" >&2
    if [ "$ours" -gt "$best_ours" ]; then best_ours="$ours"; fi
    if [ "$theirs" -gt "$best_theirs" ]; then best_theirs="$theirs"; fi
  done
  awk -v ours="$best_ours" -v theirs="$best_theirs" \
    'BEGIN { printf "engine.vs_nodered: %.2f x\nnodered.executions_per_s: %d 1/s\n", ours / theirs, theirs }'
}
nodered_compare
