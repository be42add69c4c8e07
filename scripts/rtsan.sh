#!/usr/bin/env bash
# Builds the product library with clang and runs the RealtimeSanitizer test on it. Its own build
# folder, so it can run beside the main build. JUCE 7's headers need delayed template parsing
# under recent clang.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${KORVANE_RTSAN_BUILD:-$root/build-rtsan}"
jobs="${KORVANE_RTSAN_JOBS:-$(nproc)}"

mkdir -p "$build"
launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 \
    -DCMAKE_CXX_FLAGS="-fdelayed-template-parsing -Wno-function-effects" \
    "${launcher[@]}" \
    -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF -DKORVANE_RTSAN=ON > "$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target korvane_rtsan_tests -j "$jobs"

# halt_on_error: the first real-time violation ends the run with a non-zero exit code.
RTSAN_OPTIONS="halt_on_error=true" "$build/tests/rtsan/korvane_rtsan_tests"
