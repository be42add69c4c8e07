#!/usr/bin/env bash
# The time a 32-sample block spends that its samples' share at 512 does not: waits on memory,
# stores that cannot forward to the loads after them, code fetched again. Instruction counts
# (fixed-cost.sh) do not show these.
#
# Samples the reference benchmark with perf (cpu-clock, 20 kHz) at 32- and 512-sample blocks, on
# two cores given, over the same audio, and prints for each function of the module (and libc's)
# the samples it takes beyond its share at 512, and what they come to per 32-sample block of one
# Korvane contender. libc's lines also hold the copies every contender's host loop makes. The
# figures move by several ns a line from run to run on a shared machine: repeat, and compare two
# builds in alternating runs. With a function's mangled name (as the third column of the counts
# files in <build>/stall-time shows it), prints instead its instructions that take more samples
# at 32 than at 512, each after the four before it (a wait shows on the instruction after the one
# that waits, most often a load).
#
#   scripts/stall-time.sh [build folder, default build] [first core, default 2] [function]
#
# Needs perf (linux-perf), python3 and binutils, and a build with the module and bench/reference.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build}")
core=${2:-2}
function=${3:-}
bench="$build/bench/reference/korvane_reference_bench"
module="$build/Korvane_artefacts/Release/VST3/Korvane.vst3"
out="$build/stall-time"
rounds=3
seconds=30
mkdir -p "$out"

if [ -z "$function" ] || [ ! -f "$out/block32.counts" ]; then
    for size in 32 512; do
        cpu=$core
        [ "$size" = 512 ] && cpu=$((core + 1))
        perf record -q -e cpu-clock -F 20000 -o "$out/block$size.data" -- taskset -c "$cpu" "$bench" \
            --module "$module" --block "$size" --rounds "$rounds" --seconds "$seconds" --empty none > "$out/block$size.log" 2>&1 &
    done
    wait
    for size in 32 512; do
        perf script -i "$out/block$size.data" -F ip,sym,symoff,dso --no-demangle 2> /dev/null |
            awk '/Korvane\.so|libc\.so/ {print $2}' | sort | uniq -c > "$out/block$size.counts"
    done
fi

python3 - "$out" "$rounds" "$seconds" "$module" "$function" << 'PY'
import collections, re, subprocess, sys

out, rounds, seconds, module, function = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]

def counts(size):
    found = {}
    for line in open("%s/block%d.counts" % (out, size)):
        fields = line.split()
        if len(fields) == 2:
            found[fields[1]] = int(fields[0])
    return found

small, large = counts(32), counts(512)
# Both Korvane contenders, the warm-up pass included; a sample stands for 50 us.
blocks = 2 * (rounds + 1) * seconds * 48000 / 32
ns_per_sample = 50000.0 / blocks

if not function:
    def by_function(found):
        total = collections.Counter()
        for place, n in found.items():
            total[place.rsplit("+", 1)[0]] += n
        return total
    a, b = by_function(small), by_function(large)
    rows = sorted(((a[f] - b[f], a[f], b[f], f) for f in set(a) | set(b)), reverse=True)
    print("extra samples at 32, ns per 32-sample block, samples at 32, at 512, function")
    for extra, at32, at512, name in rows[:35]:
        shown = subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
        print("%6d %7.1f %6d %6d  %s" % (extra, extra * ns_per_sample, at32, at512, shown[:100]))
    print("all: %.0f ns per block" % (sum(r[0] for r in rows) * ns_per_sample))
    sys.exit(0)

library = module + "/Contents/x86_64-linux/Korvane.so"
start = size = None
for line in subprocess.run(["nm", "-S", library], capture_output=True, text=True).stdout.splitlines():
    fields = line.split()
    if len(fields) == 4 and fields[3] == function:
        start, size = int(fields[0], 16), int(fields[1], 16)
if start is None:
    sys.exit("no function %s in %s" % (function, library))

def offsets(found):
    return {int(place.rsplit("+", 1)[1], 16): n for place, n in found.items() if place.rsplit("+", 1)[0] == function}

a, b = offsets(small), offsets(large)
listing = subprocess.run(["objdump", "-d", "-C", "--no-show-raw-insn", "--start-address=%d" % start,
                          "--stop-address=%d" % (start + size), library], capture_output=True, text=True).stdout
code = [(int(m.group(1), 16) - start, m.group(2)) for m in
        (re.match(r"\s*([0-9a-f]+):\s+(.*)", line) for line in listing.splitlines()) if m]
print("samples at 32, at 512, offset, instruction")
for i, (offset, text) in enumerate(code):
    if a.get(offset, 0) - b.get(offset, 0) > 20:
        for before, earlier in code[max(0, i - 4):i]:
            print("              %5x    %s" % (before, earlier[:100]))
        print("%5d %5d  %5x >> %s\n" % (a.get(offset, 0), b.get(offset, 0), offset, text[:100]))
PY
