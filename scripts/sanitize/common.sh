# Shared by scripts/fuzz.sh and scripts/test.sh --sanitize: one clang build with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage, in build-sanitize/ (or $SANITIZE_BUILD_DIR), so that the fuzz
# programs and the sanitized test suite share their compiled core. Source it after setting `root`.

sanitize_build="${SANITIZE_BUILD_DIR:-$root/build-sanitize}"

# clang 14 and its runtime libraries (libFuzzer, the sanitizers), installed when missing.
sanitize_install_deps() {
  local missing=()
  command -v clang++-14 >/dev/null || missing+=(clang-14)
  [ -n "$(ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ] \
    || missing+=(libclang-rt-14-dev)
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -y
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

sanitize_configure() {
  # Relative paths let checkouts in different directories share the compiler cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
  cmake -S "$root" -B "$sanitize_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$(command -v clang++-14)" -DTARNIS_FUZZ=ON >/dev/null
}

# A finding ends the program with a report; leaks and undefined behaviour count as findings. The suppressions name
# what third-party libraries do on their own (each entry says why). new_delete_type_mismatch is off: Chromium inside
# Qt WebEngine deletes objects through a base of another size when a page goes away (~WebContentsAdapter), and ASan
# cannot suppress that report by library; in our code -Wdelete-non-virtual-dtor (-Wall) catches the same mistake.
sanitize_environment() {
  local dir="$root/scripts/sanitize"
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:new_delete_type_mismatch=0:detect_stack_use_after_return=0:strict_string_checks=0:symbolize=1:print_suppressions=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export LSAN_OPTIONS="suppressions=$dir/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:suppressions=$dir/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
}
