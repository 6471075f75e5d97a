#!/usr/bin/env bash
# Fuzzes the readers of outside data: scripts/fuzz.sh SECONDS [TARGET...]
# Builds the libFuzzer programs (clang, with AddressSanitizer and UndefinedBehaviorSanitizer; the core only) and runs
# each named target, all when none is named, for SECONDS seconds over a scratch copy of its seeds (fuzz/corpus/) with
# the dictionary fuzz/tarnis.dict. Exits non-zero when a target finds something; the input that did it is kept
# under build-sanitize/fuzz-artifacts/ and its path printed. Add it to fuzz/regressions/<target>/ once fixed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds="$1"
shift
all=(task diagram plugin models json_readers data_path condition ecma_pattern browser_script xlsx_sheet)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=("${all[@]}"); fi
for target in "${targets[@]}"; do
  if ! printf '%s\n' "${all[@]}" | grep -qx "$target"; then
    echo "unknown target: $target (known: ${all[*]})" >&2
    exit 2
  fi
done

. "$root/scripts/sanitize/common.sh"
"$root/scripts/install-deps.sh"
sanitize_install_deps
sanitize_configure
nice cmake --build "$sanitize_build" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"
sanitize_environment

artifacts="$sanitize_build/fuzz-artifacts"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarnis-fuzz-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$artifacts"
failed=()
summary=()
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  cp -r "$root/fuzz/corpus/$target/." "$scratch/$target/"
  log="$artifacts/$target.log"
  echo "== $target: ${seconds}s"
  set +e
  nice "$sanitize_build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -dict="$root/fuzz/tarnis.dict" -artifact_prefix="$artifacts/$target-" -print_final_stats=1 \
    "$scratch/$target" >"$log" 2>&1
  rc=$?
  set -e
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  if [ "$rc" -ne 0 ]; then
    failed+=("$target")
    tail -n 60 "$log"
    summary+=("$target: FINDING after ${runs:-?} runs ($(grep -o "Test unit written to .*" "$log" | tail -n 1 || echo "see $log"))")
  else
    summary+=("$target: ${runs:-?} runs, nothing found")
  fi
done
echo "== summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "findings in: ${failed[*]} (logs under $artifacts)" >&2
  exit 1
fi
