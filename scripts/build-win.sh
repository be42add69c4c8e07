#!/usr/bin/env bash
# Cross-builds the Windows x64 module (and, by default, its test programs) with MinGW-w64 into
# build-win/. Arguments, if any, are the targets to build (default: everything); KORVANE_JOBS
# limits the parallel jobs (default: one per core).
# The bundle: build-win/Korvane_artefacts/Release/VST3/Korvane.vst3
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build="${KORVANE_WIN_BUILD_DIR:-$root/build-win}"
export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR="$root"

deps=$(bash scripts/build-win-deps.sh | tail -n 1)

launchers=()
if command -v ccache > /dev/null; then
    launchers=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
    -DKORVANE_WIN_DEPS="$deps" \
    -DKORVANE_BUILD_BENCH=OFF -DKORVANE_WERROR=ON "${launchers[@]}"

targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$build" -j "${KORVANE_JOBS:-$(nproc)}" "${targets[@]}"
