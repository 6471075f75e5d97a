#!/usr/bin/env bash
# Installs what is missing, builds and runs every test under a virtual display. Non-zero on any failure.
# With --sanitize (first argument): the same suite built with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ (shared with scripts/fuzz.sh); any sanitizer report fails the test that made it.
# Other arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sanitize=0
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=1
  shift
fi
"$root/scripts/install-deps.sh"
if [ "$sanitize" -eq 1 ]; then
  . "$root/scripts/sanitize/common.sh"
  sanitize_install_deps
  sanitize_configure
  nice cmake --build "$sanitize_build" --parallel "$(nproc)"
  sanitize_environment
  build="$sanitize_build"
else
  "$root/scripts/build.sh"
  build="${BUILD_DIR:-$root/build}"
fi
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --timeout 600 "$@"
# The whole suite (as CI runs it) also checks the package: built from this tree, unpacked into a clean root, its
# tarnis-run run on the example.
if [ "$sanitize" -eq 0 ] && [ $# -eq 0 ]; then
  bash "$root/scripts/package.sh" --from-build "$build" --check
fi
