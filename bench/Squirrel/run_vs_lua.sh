#!/bin/sh
# Runs the same small programs with sq and with lua5.3 and prints each time ratio (sq / lua), their median and
# the ratio of peak resident memory (when /usr/bin/time is there).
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

# Peak resident set size in KiB of one run, or 0 when it cannot be measured.
peak_kb() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
    else
        echo 0
    fi
}

ratios=""
worst=0
printf '%-12s %10s %10s %8s %9s\n' program sq_s lua_s ratio mem_ratio
for nut in "$HERE"/programs/*.nut; do
    name=$(basename "$nut" .nut)
    lua="$HERE/programs/$name.lua"
    [ -f "$lua" ] || continue
    ts=$(timeit "$SQ" "$nut")
    tl=$(timeit "$LUA" "$lua")
    r=$(echo "$ts / $tl" | bc -l)
    ratios="$ratios $r"
    worst=$(echo "if ($r > $worst) $r else $worst" | bc -l)
    ms=$(peak_kb "$SQ" "$nut")
    ml=$(peak_kb "$LUA" "$lua")
    mr=$(echo "if ($ml > 0) $ms / $ml else 0" | bc -l)
    printf '%-12s %10.3f %10.3f %8.2f %9.2f\n' "$name" "$ts" "$tl" "$r" "$mr"
done
median=$(echo $ratios | tr ' ' '\n' | sort -g | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2}')
printf 'median ratio (sq / lua): %.2f (target <= 1.5)\n' "$median"
printf 'worst ratio (sq / lua): %.2f (target <= 1.5)\n' "$worst"
