#!/usr/bin/env bash
# Builds everything and runs every test. This is what CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh

# Whatever stops the run (a failing step included) stops the builds and the display it started
# in the background, with the build tools under them.
stop_background() {
    for pid in $(jobs -p); do
        pkill -TERM -P "$pid" 2> /dev/null || true
        kill "$pid" 2> /dev/null || true
    done
}
trap stop_background EXIT

jobs=$(nproc)
build="$root/build-ci"
export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR="$root"

# The RealtimeSanitizer test has its own clang build; it runs beside the main build.
mkdir -p "$root/build-rtsan"
rtsan_log="$root/build-rtsan/run.log"
KORVANE_RTSAN_JOBS=$(((jobs + 1) / 2)) bash scripts/rtsan.sh > "$rtsan_log" 2>&1 &
rtsan_pid=$!

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DKORVANE_WERROR=ON
cmake --build "$build" -j "$jobs"

# The AddressSanitizer/UndefinedBehaviorSanitizer build of everything starts once the main build is
# done (an instrumented JUCE unit takes about 2 GB to compile: the three builds at once would not
# fit in memory); it runs beside the native tests, and its own tests run after them, under the
# same display.
mkdir -p "$root/build-asan"
asan_log="$root/build-asan/build.log"
KORVANE_ASAN_JOBS=$(((jobs + 1) / 2)) bash scripts/asan.sh build > "$asan_log" 2>&1 &
asan_pid=$!

rtsan_status=0
wait "$rtsan_pid" || rtsan_status=$?
grep -v "warning" "$rtsan_log" | grep -E "^\[|RealtimeSanitizer|error" || true
if [ "$rtsan_status" -ne 0 ]; then
    tail -n 60 "$rtsan_log"
    echo "RealtimeSanitizer test failed"
    exit "$rtsan_status"
fi

# Window tests need a display: a private Xvfb for this run.
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp -noreset > /dev/null 2>&1 &
export DISPLAY="$display"
sleep 1
# A bare server knows none of the window manager's atoms, and JUCE's X11 layer only looks them up:
# the first window a test opens (an alert, a pop-up menu) would fail on the missing ones. Create
# them once; -noreset keeps them for every test program of the run.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE; do
    xprop -root -f "$atom" 8s -set "$atom" x
    xprop -root -remove "$atom"
done

# Tests that load the built module (and may open its window) must never reach the maker's real
# site: its root points at a closed loopback port for the whole run.
export QUARN_SITE_ROOT="http://127.0.0.1:9"

logs="$build/test-logs"
mkdir -p "$logs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 2>&1 | tee "$logs/native.log"

# The plain code paths: the engine and its tests alone, built without the hand-written vector
# instructions, must reproduce the render hashes bit for bit.
scalar_build="$root/build-scalar"
cmake -S . -B "$scalar_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DKORVANE_WERROR=ON -DKORVANE_ENGINE_ONLY=ON -DKORVANE_SCALAR=ON
cmake --build "$scalar_build" -j "$jobs"
ctest --test-dir "$scalar_build" -j "$jobs" --output-on-failure --timeout 600 2>&1 | tee "$logs/scalar.log"

asan_status=0
wait "$asan_pid" || asan_status=$?
if [ "$asan_status" -ne 0 ]; then
    tail -n 60 "$asan_log"
    echo "ASan/UBSan build failed"
    exit "$asan_status"
fi
KORVANE_ASAN_JOBS=$jobs bash scripts/asan.sh test 2>&1 | tee "$logs/asan.log"
# A test that passes only on an idle machine fails every newcomer sooner or later: the sanitizer
# build's processor and integration tests run twice more beside a CPU load of twice the cores.
KORVANE_ASAN_JOBS=$jobs bash scripts/asan.sh loaded 2>&1 | tee "$logs/asan-loaded.log"

# The Windows leg (cross-built module and tests under wine) runs after the native tests, so that
# the two do not compete for the machine.
bash scripts/test-win.sh 2>&1 | tee "$logs/windows.log"

# A bounded run of the state and preset fuzzer (its own clang build).
bash scripts/fuzz.sh

# One closing line for the whole run: the native, scalar, ASan/UBSan (idle and loaded) and Windows
# CTest runs and the RealtimeSanitizer tests.
# A log may hold several CTest runs (the Windows leg runs its window tests a second time): sum them.
count_ctest() {
    sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$1" |
        awk '{ total += $1; failed += $2 } END { print total + 0, failed + 0 }'
}
read -r native_total native_failed < <(count_ctest "$logs/native.log")
read -r scalar_total scalar_failed < <(count_ctest "$logs/scalar.log")
read -r win_total win_failed < <(count_ctest "$logs/windows.log")
read -r asan_total asan_failed < <(cat "$logs/asan.log" "$logs/asan-loaded.log" | count_ctest /dev/stdin)
rtsan_passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$rtsan_log" | tail -n 1)
failed=$((native_failed + scalar_failed + win_failed + asan_failed))
passed=$((native_total + scalar_total + win_total + asan_total - failed + ${rtsan_passed:-0}))
echo "korvane: $passed passed, $failed failed"
