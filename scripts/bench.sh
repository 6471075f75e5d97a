#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one line per figure: "name: value unit".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
BUILD_DIR="$root/build-release" "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DTARNIS_BUILD_TESTS=OFF \
  -DTARNIS_BUILD_BENCH=ON
export QT_QPA_PLATFORM=offscreen
for b in "$root"/build-release/bench/bench_*; do
  [ -x "$b" ] && "$b" --figures
done
