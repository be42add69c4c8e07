#!/usr/bin/env bash
# Runs a cross-built Windows program under wine: the emulator that CTest uses for the Windows
# build. It runs only inside the throw-away prefix that scripts/test-win.sh makes, never in the
# user's own ~/.wine.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
    echo "wine-run: WINEPREFIX is not set; run the Windows tests through scripts/test-win.sh" >&2
    exit 1
fi
exec /usr/lib/wine/wine64 "$@"
