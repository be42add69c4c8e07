#!/usr/bin/env bash
# Builds the state and preset fuzzer with clang (libFuzzer + AddressSanitizer) and runs it for a
# bounded time over a seed corpus made by the product's own code. Any crash, hang or broken
# promise fails the run and leaves the input in build-fuzz/findings.
#   KORVANE_FUZZ_SECONDS  run time (default 60)
#   KORVANE_FUZZ_JOBS     build jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${KORVANE_FUZZ_SECONDS:-60}
jobs=${KORVANE_FUZZ_JOBS:-$(nproc)}
build="$root/build-fuzz"

export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR="$root"
launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 "${launcher[@]}" > /dev/null
cmake --build "$build" -j "$jobs"

corpus="$build/corpus"
findings="$build/findings"
rm -rf "$corpus" "$findings"
mkdir -p "$corpus" "$findings"
"$build/korvane_fuzz_seeds" "$corpus"

# Leaks are not what this run looks for: JUCE keeps a few singletons until exit.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
if symbolizer=$(command -v llvm-symbolizer); then
    export ASAN_OPTIONS="$ASAN_OPTIONS:external_symbolizer_path=$(readlink -f "$symbolizer")"
fi
"$build/korvane_state_fuzzer" "$corpus" \
    -dict=tests/fuzz/state.dict \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1
