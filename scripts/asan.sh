#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
#
# Everything is instrumented: the product library, the VST3 module, the hosting library, the
# console host and every test program, so the integration tests load a sanitized module into a
# sanitized host (one shared runtime, nothing to preload). Any report ends the program that made
# it with a non-zero exit code, which fails its test.
#
#   scripts/asan.sh build   configure and build into build-asan
#   scripts/asan.sh test    run the CTest suite of build-asan (needs DISPLAY for the window tests)
#   scripts/asan.sh loaded  run its processor and integration tests twice more beside a CPU load of
#                           twice the cores (stress-ng), so that waits stretched by a busy machine,
#                           thread orders taken for granted and threads still ending at exit show
#   scripts/asan.sh         build and test, under a private Xvfb of its own when DISPLAY is not set
#   KORVANE_ASAN_JOBS       build and test jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

step=${1:-all}
jobs=${KORVANE_ASAN_JOBS:-$(nproc)}
build="${KORVANE_ASAN_BUILD:-$root/build-asan}"

asan_build() {
    export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
    export CCACHE_BASEDIR="$root"
    local sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all"
    mkdir -p "$build"
    # RelWithDebInfo keeps JUCE's -O3 out (faster builds) and gives the reports line numbers.
    # Warnings stay errors in the main build; here g++ 12 adds false ones of its own under
    # -fsanitize (-Wmaybe-uninitialized inside libstdc++'s std::regex), so they are only shown.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DCMAKE_C_FLAGS="$sanitize -fno-omit-frame-pointer" \
        -DCMAKE_CXX_FLAGS="$sanitize -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
        -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
        -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" \
        -DKORVANE_WERROR=OFF -DKORVANE_BUILD_BENCH=OFF > "$build/configure.log" 2>&1 ||
        { cat "$build/configure.log"; exit 1; }
    cmake --build "$build" -j "$jobs"
}

asan_environment() {
    # abort_on_error: a report kills the program with SIGABRT, so no test framework can swallow
    # it as an ordinary failure. detect_leaks stays on: a leak is a report like any other.
    export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    # JUCE opens libX11 at run time and closes it at shut-down, but Xlib keeps process-long caches
    # (locale and resource data) that only its own statics point to: once the library is unmapped,
    # LeakSanitizer finds them unreferenced and reports leaks in an "<unknown module>". Loading it
    # up front keeps it mapped to the end, so those blocks stay reachable; nothing is suppressed.
    # ASan's link-order check refuses any library preloaded ahead of its runtime, so it is off;
    # the runtime still starts before any of our code runs.
    export LD_PRELOAD="libX11.so.6${LD_PRELOAD:+:$LD_PRELOAD}"
    ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0"
    # This runtime follows the dynamic thread-local blocks of loaded libraries (the module's among
    # them) by guessing each block's kind from its address: a heap block that happens to sit 16
    # bytes past a page boundary is taken for a block with a header, whose bogus bounds then crash
    # the leak checker's tracer at exit ("Tracer caught signal 11" ... "LeakSanitizer has
    # encountered a fatal error"; the tracer prints "DTLS ... at 0x...48e" with verbosity=1), a few
    # times in a hundred runs of a test that loads the module. Those blocks are left unscanned:
    # nothing in them is a root that the suite relies on, and an unscanned root can only add leak
    # reports, never hide one.
    ASAN_OPTIONS="$ASAN_OPTIONS:intercept_tls_get_addr=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
    export QUARN_SITE_ROOT="http://127.0.0.1:9"
}

asan_test() {
    asan_environment
    ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 900
}

# The suites of the processor tests, read from their sources so that a new one is never left out.
processor_and_integration_tests() {
    local suites
    suites=$(grep -ho '^TEST\(_F\|_P\)\?([A-Za-z0-9_]*' "$root"/tests/processor/*.cpp | sed 's/.*(//' | sort -u |
        paste -sd '|')
    echo "^(($suites)\\.|integration\\.)"
}

asan_loaded() {
    asan_environment
    local load=$(($(nproc) * 2)) selection
    selection=$(processor_and_integration_tests)
    # The load ends by itself after 20 minutes whatever happens to this script, and is stopped as
    # soon as the two runs are over.
    stress-ng --cpu "$load" --timeout 1200s --quiet &
    stress_pid=$!
    trap 'kill "$stress_pid" 2> /dev/null || true' EXIT
    local status=0
    for run in 1 2; do
        echo "Loaded run $run of 2 (stress-ng --cpu $load): the sanitizer build's processor and integration tests"
        ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 900 -R "$selection" || status=1
    done
    kill "$stress_pid" 2> /dev/null || true
    wait "$stress_pid" 2> /dev/null || true
    return "$status"
}

private_display() {
    local display=":$((90 + RANDOM % 400))"
    Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp -noreset > /dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2> /dev/null || true' EXIT
    export DISPLAY="$display"
    sleep 1
    for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE; do
        xprop -root -f "$atom" 8s -set "$atom" x
        xprop -root -remove "$atom"
    done
}

case "$step" in
    build) asan_build ;;
    test) asan_test ;;
    loaded) asan_loaded ;;
    all)
        asan_build
        [ -n "${DISPLAY:-}" ] || private_display
        asan_test
        ;;
    *)
        echo "usage: $0 [build|test|loaded]" >&2
        exit 2
        ;;
esac
