#!/usr/bin/env bash
# The code and data the module fetches again from L2 in each block, as callgrind's cache simulator
# counts it (L1 instruction and data caches of 32 KB, L2 of 512 KB, 8-way, 64-byte lines).
#
# Runs the reference benchmark at 32-sample blocks, counting only inside the module's VST3 process
# call, and prints per function the L1 instruction misses (code a block runs that did not stay
# cached since the block before), the L1 data misses and the instructions, each per 32-sample
# block. A block that touches more code than the cache holds pays for it in time that no
# instruction count shows. The counts do not move with the machine's load; they do move by a few
# percent with the layout of the code and the heap, so compare clear differences only.
#
#   scripts/cache-cost.sh [build folder, default build] [functions shown, default 40]
#
# Needs valgrind and python3, and a build with the module and bench/reference.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build}")
shown=${2:-40}
bench="$build/bench/reference/korvane_reference_bench"
module="$build/Korvane_artefacts/Release/VST3/Korvane.vst3"
out="$build/fixed-cost"
mkdir -p "$out"

valgrind --tool=callgrind --cache-sim=yes --I1=32768,8,64 --D1=32768,8,64 --LL=524288,8,64 \
    --callgrind-out-file="$out/cache32.out" \
    --toggle-collect='juce::JuceVST3Component::process(Steinberg::Vst::ProcessData&)' \
    "$bench" --rounds 1 --seconds 1 --block 32 --module "$module" --empty none > "$out/cache32.log" 2>&1

# Two contenders (defaults, every module on), each over a warm-up and one round of one second.
blocks=$((2 * 2 * 48000 / 32))
python3 - "$out/cache32.out" "$blocks" "$shown" << 'PY'
import re, subprocess, sys

text = subprocess.run(["callgrind_annotate", "--threshold=100", sys.argv[1]], capture_output=True, text=True).stdout
blocks, shown = int(sys.argv[2]), int(sys.argv[3])
# Instructions, data reads and writes, then the L1 and L2 misses of each; "." stands for none.
count = r"\s*(\d[\d,]*|\.)(?: \([^)]*\))?"
rows, totals = [], None
for line in text.splitlines():
    match = re.match(count * 9 + r"\s+(.*?)(?: \[.*)?$", line)
    if not match:
        continue
    values = [0 if match.group(i) == "." else int(match.group(i).replace(",", "")) for i in range(1, 10)]
    name = match.group(10)
    if "PROGRAM TOTALS" in name:
        totals = values
        continue
    name = re.sub(r"^(\?\?\?|\S*\.(c|cc|cpp|h|S)):", "", name, count=1)[:100]
    rows.append((values[3] / blocks, (values[4] + values[5]) / blocks, values[0] / blocks, name))
rows.sort(key=lambda row: -row[0])
print("per 32-sample block: L1i misses %.0f, L1d misses %.0f, instructions %.0f"
      % (totals[3] / blocks, (totals[4] + totals[5]) / blocks, totals[0] / blocks))
print("%8s %8s %8s  %s" % ("L1i", "L1d", "instr", "function"))
for row in rows[:shown]:
    print("%8.1f %8.1f %8.0f  %s" % row)
PY
