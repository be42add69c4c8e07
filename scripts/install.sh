#!/usr/bin/env bash
# Builds the plug-in, installs it into ~/.vst3 and renders a short demo through the installed module.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh

build="$root/build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target Korvane_VST3 korvane-host

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Korvane.vst3"
cp -r "$build/Korvane_artefacts/Release/VST3/Korvane.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Korvane.vst3"

"$build/tools/korvane-host" --plugin "$HOME/.vst3/Korvane.vst3" --render "$root/korvane-demo.wav"
echo "Demo rendered through the installed plug-in: $root/korvane-demo.wav"

# The Windows x64 bundle is built too, for Windows hosts; it is not installed on this machine.
bash scripts/build-win.sh Korvane_VST3
echo "Windows bundle: $root/build-win/Korvane_artefacts/Release/VST3/Korvane.vst3"
