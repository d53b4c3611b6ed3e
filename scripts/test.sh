#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh             plain build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize/
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"

build="$root/build"
# One BLAS thread, also while the build lists the tests of each program.
export OPENBLAS_NUM_THREADS=1
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  build="$root/build-sanitize"
  # The benchmark programs are no tests and time nothing useful under the sanitizers; the plain
  # build compiles them.
  flags+=(-DHV_SANITIZE=ON -DHV_BUILD_BENCHMARKS=OFF)
  # Without tracking the blocks of dynamic TLS: in hvcore runs that start MPI, LeakSanitizer's
  # record of one such block no longer held a block at the leak check, which then crashed
  # ("Tracer caught signal 11"). Storage that only a dynamic TLS block still points to would be
  # reported as a leak, never hidden.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
  # The tests that start MPI unwind in full instead (their ENVIRONMENT, tests/CMakeLists.txt).
  export LSAN_OPTIONS=print_suppressions=0:suppressions=$root/tests/lsan.supp
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

cmake -S "$root" -B "$build" "${flags[@]}"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
