#!/usr/bin/env bash
# The Windows leg of the tests: cross-builds the Windows x64 module and its test programs with
# MinGW-w64 into build-win/ (scripts/build-win.sh), then runs them under wine in a fresh,
# throw-away wine prefix.
# Called by scripts/test.sh after the native tests; it can also run on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh

build="${KORVANE_WIN_BUILD_DIR:-$root/build-win}"
bash scripts/build-win.sh

# A private wine prefix for this run. HOME points into it before wineboot, so that the prefix's
# user folders (Desktop, Documents, ...) are not linked to the real user's folders.
scratch=$(mktemp -d)
wine=/usr/lib/wine/wine64
export HOME="$scratch/home"
export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The window tests run a second time at the end on the caller's display, if there is one.
window_display="${DISPLAY:-}"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"

stop_wine() {
    timeout 30 /usr/lib/wine/wineserver -k 2> /dev/null || true
    rm -rf "$scratch"
}
trap stop_wine EXIT

# The syswow64 rundll32 error that wineboot prints on a 64-bit-only wine is harmless.
timeout 300 "$wine" wineboot --init > "$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; exit 1; }
# The null graphics driver lets JUCE's message loop (timers, deferred calls) run without a display.
timeout 60 "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f > /dev/null
# Waiting for the boot to settle keeps the first test programs from racing its last steps.
timeout 60 /usr/lib/wine/wineserver -w || echo "test-win: wine did not settle within 60 s; going on" >&2

ctest --test-dir "$build" -j 4 --output-on-failure --timeout 600

# The hosted window under wine: JUCE's Windows side needs a real desktop to show a window (under the
# null driver the tests above skip), so those tests run again with wine's X11 driver on the
# caller's display.
if [ -n "$window_display" ]; then
    timeout 60 "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f > /dev/null
    timeout 60 /usr/lib/wine/wineserver -w || true
    DISPLAY="$window_display" ctest --test-dir "$build" -j 1 --output-on-failure --timeout 600 \
        -R 'integration\.Hosted(Editor|Splash)\.'
fi
