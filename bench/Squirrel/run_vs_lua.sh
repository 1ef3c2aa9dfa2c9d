#!/bin/sh
# Runs the same small programs with sq and with lua5.3 and prints each time ratio (sq / lua) and their median.
# Usage: run_vs_lua.sh [path/to/sq] [runs]
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
SQ=${1:-$HERE/../../build-release/bin/sq}
RUNS=${2:-3}
LUA=${LUA:-lua5.3}
[ -x "$SQ" ] || { echo "sq not found at $SQ (build a Release sq first)" >&2; exit 2; }
command -v "$LUA" >/dev/null || { echo "$LUA not found" >&2; exit 2; }

now() { date +%s.%N; }
# Median of the wall time of RUNS runs of a command.
timeit() {
    times=""
    i=0
    while [ $i -lt "$RUNS" ]; do
        t0=$(now)
        "$@" > /dev/null
        t1=$(now)
        times="$times $(echo "$t1 - $t0" | bc -l)"
        i=$((i + 1))
    done
    echo $times | tr ' ' '\n' | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'
}

ratios=""
printf '%-12s %10s %10s %8s\n' program sq_s lua_s ratio
for nut in "$HERE"/programs/*.nut; do
    name=$(basename "$nut" .nut)
    lua="$HERE/programs/$name.lua"
    [ -f "$lua" ] || continue
    ts=$(timeit "$SQ" "$nut")
    tl=$(timeit "$LUA" "$lua")
    r=$(echo "$ts / $tl" | bc -l)
    ratios="$ratios $r"
    printf '%-12s %10.3f %10.3f %8.2f\n' "$name" "$ts" "$tl" "$r"
done
median=$(echo $ratios | tr ' ' '\n' | sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2}')
printf 'median ratio (sq / lua): %.2f (target <= 1.5)\n' "$median"
