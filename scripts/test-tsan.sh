#!/usr/bin/env bash
# Builds the desktop program's threaded tests under ThreadSanitizer in build-tsan/ and runs
# them, each on its own Xvfb display: the worker threads and the worker-to-window calls of
# the main frame, the worker-to-window events, the control panel's local runs and the cloud
# panel's runs. Any data race ends the run with an error. CI runs it after the plain and the
# sanitizer suites.
#   scripts/test-tsan.sh [-jN]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${1:--j$(nproc)}
build="$root/build-tsan"
export OPENBLAS_NUM_THREADS=1
# Data races only: the lock-order checker overflows on the toolkit's nested X11 and cairo
# locks (more than 64 held at once) and stops the program.
export TSAN_OPTIONS="halt_on_error=1:detect_deadlocks=0:suppressions=$root/tests/tsan.supp"
cmake -S "$root" -B "$build" -DHV_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" "$jobs" --target hvgui_common_window_tests hvgui_control_window_tests hvgui_frame_window_tests
# The three programs run side by side, each on its own display; their outputs follow in order.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
names=()
start() {
  local name=$1
  shift
  names+=("$name")
  "$root/scripts/with-xvfb.sh" "$build/bin/$name" "$@" >"$logs/$name.log" 2>&1 &
  pids+=($!)
}
start hvgui_common_window_tests
start hvgui_control_window_tests --gtest_filter='hvSimControlPanel*:CloudRunTest.*:CloudPanelTest.*'
# The frame's worker tests and its loading and runs against the fake core; the run of the real
# core is left out, since this build has no core (the plain and sanitizer runs cover it).
start hvgui_frame_window_tests \
  --gtest_filter='hvGUIFrameTest.*Worker*:FrameLoadingTest.*:-FrameLoadingTest.LocalRunOfTheCore*'
status=0
for i in "${!pids[@]}"; do
  result=0
  wait "${pids[$i]}" || result=$?
  echo "== ${names[$i]}: exit status $result"
  cat "$logs/${names[$i]}.log"
  [ "$result" -eq 0 ] || status=1
done
exit $status
