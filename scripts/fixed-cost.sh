#!/usr/bin/env bash
# The work the module does once per block whatever the block's length, counted in instructions.
#
# Runs the reference benchmark under callgrind at 32- and 512-sample blocks, counting only inside
# the module's VST3 process call, and prints for every function the instructions it spends per
# block beyond what its samples cost (the "fixed" part, from the difference of the two runs), its
# whole cost per 32-sample block, and the instructions per sample at both sizes. Instruction
# counts do not move with the machine's load, so two builds compare on a busy machine too;
# compare function by function (the link table is shared between processes, so a publish that
# finds its slot taken changes the total a little).
#
#   scripts/fixed-cost.sh [build folder, default build] [functions shown, default 40]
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

run() {
    valgrind --tool=callgrind --callgrind-out-file="$out/block$1.out" \
        --toggle-collect='juce::JuceVST3Component::process(Steinberg::Vst::ProcessData&)' \
        "$bench" --rounds 1 --seconds 1 --block "$1" --module "$module" --empty none > "$out/block$1.log" 2>&1
}
run 32 &
run 512 &
wait

# Two contenders (defaults, every module on), each over a warm-up and one round of one second.
samples=$((2 * 2 * 48000))
python3 - "$out/block32.out" "$out/block512.out" "$samples" "$shown" << 'EOF'
import collections, re, subprocess, sys

def per_function(path):
    text = subprocess.run(["callgrind_annotate", "--threshold=100", path], capture_output=True, text=True).stdout
    costs, total = collections.Counter(), 0
    for line in text.splitlines():
        if "PROGRAM TOTALS" in line:
            total = int(line.split()[0].replace(",", ""))
        match = re.match(r"\s*([\d,]+) \([^)]*\)\s+(.*?) \[", line)
        if match:
            name = re.sub(r"^(\?\?\?|\S*\.(c|cc|cpp|h|S)):", "", match.group(2), count=1)
            costs[name[:110]] += int(match.group(1).replace(",", ""))
    return costs, total

small, small_total = per_function(sys.argv[1])
large, large_total = per_function(sys.argv[2])
samples, shown = int(sys.argv[3]), int(sys.argv[4])
blocks_small, blocks_large = samples / 32, samples / 512
rows = sorted(((small[f] - large[f]) / (blocks_small - blocks_large), small[f] / blocks_small, f)
              for f in set(small) | set(large))
rows.reverse()
print("fixed instructions per block: %.0f" % sum(r[0] for r in rows))
print("%8s %9s  %s" % ("fixed", "at 32", "function (fixed: its per-block part; at 32: all of it per 32-sample block)"))
for fixed, whole, name in rows[:shown]:
    print("%8.1f %9.1f  %s" % (fixed, whole, name))
print("instructions per sample: %.1f at 32, %.1f at 512" % (small_total / samples, large_total / samples))
EOF
