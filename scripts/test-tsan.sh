#!/usr/bin/env bash
# Builds the desktop program's threaded tests under ThreadSanitizer in build-tsan/ and runs
# them, each on its own Xvfb display: the worker threads and the worker-to-window calls of
# the main frame, the worker-to-window events, the control panel's local runs and the cloud
# panel's runs. Any data race ends the run with an error.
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
status=0
run() {
  echo "== $*"
  "$root/scripts/with-xvfb.sh" "$@" || status=1
}
run "$build/bin/hvgui_common_window_tests"
run "$build/bin/hvgui_control_window_tests" --gtest_filter='hvSimControlPanel*:CloudRunTest.*:CloudPanelTest.*'
run "$build/bin/hvgui_frame_window_tests" --gtest_filter='hvGUIFrameTest.*Worker*:FrameLoadingTest.*'
exit $status
