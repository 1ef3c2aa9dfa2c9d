#!/usr/bin/env bash
# The scale curve of the server: for each size, that many bots join a fresh server, spawn, walk and sync their players
# (all in a disc of 20 m around one spawn point, and at the end the largest size spread over a square of 1.5 km), and
# time a command that the game mode echoes to the sender alone. Over each measured window it takes the server's CPU
# share (utime + stime from /proc/PID/stat), its sent bytes and frame-time p99 (from its /metrics), its resident
# memory at the start and end of the window and at its peak (VmHWM), the bots' time-outs, and the datagrams the
# kernel dropped on the server's game port (the drops column of /proc/net/udp for its sockets, at the window's end),
# and prints a table.
#
# Usage: bench/ServerApp/scale.sh [options] [BUILD_DIR]
#   BUILD_DIR            holds bin/Server and bin/TestClient (default build-rel; build it in Release)
#   --sizes "25 50 100 127"  the numbers of bots in a disc, one run each (default as shown)
#   --spread N           the bots of the spread run (default 127; 0 leaves it out)
#   --duration SECONDS   the measured window of each run, after all bots have joined (default 30)
#   --threads N          threads of the bot runner (default: its own, one per core)
#   --nice               run the bots at the lowest priority (nice -n 19), so they take less from the server
#   --netthreads N       the server's netthreads setting (default: the server's own)
#   --soak MINUTES       instead of the curve: one run of the largest size for that long, with the server's resident
#                        memory sampled every 10 s
#   --no-sync            the bots walk but never send their player's sync
#   --keep               keep the scratch directory (logs, JSON reports) and print where it is
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sizes="25 50 100 127"
spread=127
duration=30
threads=""
netthreads=""
nice_cmd=()
soak=0
keep=0
no_sync=0
build=""
while [ $# -gt 0 ]; do
    case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --spread) spread=$2; shift 2 ;;
    --duration) duration=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --netthreads) netthreads=$2; shift 2 ;;
    --nice) nice_cmd=(nice -n 19); shift ;;
    --soak) soak=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-sync) no_sync=1; shift ;;
    -h | --help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
    esac
done
build=$(cd "${build:-$root/build-rel}" && pwd)
for number in $sizes $spread $duration $soak ${threads:-1} ${netthreads:-1}; do
    [[ "$number" =~ ^[0-9]+$ ]] || { echo "not a number: $number" >&2; exit 2; }
done
clock_ticks=$(getconf CLK_TCK)

# shellcheck source=server_run.sh
source "$root/bench/ServerApp/server_run.sh" scale
if [ "$keep" = 1 ]; then
    trap 'cleanup_kept' EXIT
    cleanup_kept() {
        rm -rf "$work.kept"
        cp -r "$work" "$work.kept" 2>/dev/null || true
        cleanup
        echo "logs and reports kept in $work.kept"
    }
fi
cp "$build/bin/Server" "$work/Server"
mkdir -p "$work/resources"
cp -r "$root/bench/ServerApp/load" "$work/resources/load"

# The server's resident memory, its peak, and its CPU ticks so far.
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$server_pid/status"; }
hwm_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$server_pid/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }
# Datagrams the kernel dropped on the game port's sockets (every socket bound to it, however many share it).
udp_drops() {
    awk -v port="$(printf ':%04X' "$port")" 'NR > 1 && substr($2, length($2) - 4) == port { sum += $NF }
        END { print sum + 0 }' /proc/net/udp
}
# The table's cells from a bot runner's JSON report: joined, sent bytes (the server's own sync byte counter when it
# has one, else all its sent bytes, marked "*"), frame p99 (a histogram bucket bound) and time-outs.
report_cells() {
    python3 - "$1" <<'PY'
import json, re, sys
try:
    d = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    print("-\t-\t-\t-")
    sys.exit()
server = d.get("server") or {}
rates = server.get("rates") or {}
sync = [k for k in rates if re.search(r"sync.*bytes", k)]
if sync:
    sent = "%.2f MB/s" % (sum(rates[k] for k in sync) / 1e6)
elif "gameserver_sent_bytes_total" in rates:
    sent = "%.2f MB/s*" % (rates["gameserver_sent_bytes_total"] / 1e6)
else:
    sent = "-"
p99 = server.get("frame_p99_ms")
p99 = "-" if not p99 else ("> " if p99["above"] else "<= ") + "%g ms" % p99["bound"]
print("%s\t%s\t%s\t%s" % (d.get("joined", "-"), sent, p99, d.get("timeouts", "-")))
PY
}

# One server per run, so that no run inherits the last one's memory or elements.
start_fresh_server() {
    if [ -n "$server_pid" ]; then
        echo "quit" >&3 || true
        wait "$server_pid" 2>/dev/null || true
        exec 3>&-
        server_pid=""
        rm -f "$work/input"
    fi
    port=$(free_port)
    http_port=$(free_port)
    cat >"$work/server.xml" <<XML
<server><port>$port</port><httpport>$http_port</httpport><maxplayers>127</maxplayers><metrics>true</metrics>
${netthreads:+<netthreads>$netthreads</netthreads>}<resources><resource src="load"/></resources></server>
XML
    start_server 1/1
}

# Runs the bots of one line of the table: label, number of bots, movement options, window seconds.
run_size() {
    local label=$1 bots=$2 move=$3 seconds=$4
    start_fresh_server
    local report="$work/report-$label.json"
    local args=(--server "127.0.0.1:$port" --bots "$bots" --duration "$seconds" $move --echo-command echo
        --chat-interval 1000 --connect-timeout 30 --metrics "http://127.0.0.1:$http_port/metrics" --json "$report"
        --quiet)
    [ -n "$threads" ] && args+=(--threads "$threads")
    [ "$no_sync" = 1 ] && args+=(--no-sync)
    "${nice_cmd[@]}" "$build/bin/TestClient" "${args[@]}" >"$work/bots-$label.txt" 2>&1 &
    local bots_pid=$!
    background+=("$bots_pid")
    # The bot runner prints a line when its measured window opens and one when it closes: the server's figures are
    # taken at the same moments.
    wait_for_line() {
        until grep -q "$1" "$work/bots-$label.txt" 2>/dev/null; do
            kill -0 "$bots_pid" 2>/dev/null || return 1
            sleep 0.05
        done
    }
    wait_for_line "^Window started" || true
    local tool_rss_start
    tool_rss_start=$(awk '/^VmRSS/ { print $2 }' "/proc/$bots_pid/status" 2>/dev/null || true)
    tool_rss_start=${tool_rss_start:-0}
    local ticks_start rss_start started
    ticks_start=$(cpu_ticks)
    rss_start=$(rss_kb)
    started=$(date +%s.%N)
    local samples="$work/rss-$label.txt"
    : >"$samples"
    local sampler=""
    if [ "$soak" != 0 ]; then
        (while kill -0 "$bots_pid" 2>/dev/null; do
            echo "$(date +%s) $(rss_kb)" >>"$samples"
            sleep 10
        done) &
        sampler=$!
        background+=("$sampler")
    fi
    wait_for_line "^Window ended" || true
    local ticks_end rss_end ended
    local tool_rss_end
    tool_rss_end=$(awk '/^VmRSS/ { print $2 }' "/proc/$bots_pid/status" 2>/dev/null || true)
    tool_rss_end=${tool_rss_end:-0}
    ticks_end=$(cpu_ticks)
    rss_end=$(rss_kb)
    local drops
    drops=$(udp_drops)
    ended=$(date +%s.%N)
    wait "$bots_pid" || true
    [ -n "$sampler" ] && { kill "$sampler" 2>/dev/null || true; wait "$sampler" 2>/dev/null || true; }
    local cpu joined sent p99 timeouts
    cpu=$(awk -v a="$ticks_start" -v b="$ticks_end" -v s="$started" -v e="$ended" -v hz="$clock_ticks" \
        'BEGIN { printf "%.1f %%", (b - a) / hz / (e - s) * 100 }')
    IFS=$'\t' read -r joined sent p99 timeouts < <(report_cells "$report")
    printf "| %-14s | %7s | %-10s | %-11s | %-10s | %-30s | %-8s | %-9s |\n" "$label" "$joined/$bots" "$cpu" "$sent" \
        "$p99" "$((rss_start / 1024)) -> $((rss_end / 1024)) (peak $(($(hwm_kb) / 1024))) MiB" "$timeouts" "$drops" |
        tee -a "$work/table.txt"
    if [ "$soak" != 0 ]; then
        echo "resident memory every 10 s (kB):"
        awk '{ printf "%s ", $2 } END { print "" }' "$samples"
    fi
    echo "  bots: $(grep -E "^Round trip" "$work/bots-$label.txt" || echo "no report")"
    # A tool that has already quit when the window's end is seen has no memory left to read.
    local tool_memory="$((tool_rss_start / 1024)) -> $((tool_rss_end / 1024)) MiB"
    [ "${tool_rss_end:-0}" = 0 ] && tool_memory="$((tool_rss_start / 1024)) MiB at the start"
    echo "  tool: $(grep -E "^Load tool" "$work/bots-$label.txt" || echo "no report"); resident $tool_memory"
}


echo "server: $build/bin/Server; bots niced: $([ ${#nice_cmd[@]} -gt 0 ] && echo yes || echo no); $(nproc) cores;" \
    "netthreads: ${netthreads:-default}"
printf "| %-14s | %7s | %-10s | %-11s | %-10s | %-30s | %-8s | %-9s |\n" "players" "joined" "server CPU" "sync sent" \
    "frame p99" "server memory (start -> end)" "timeouts" "udp drops"
if [ "$soak" != 0 ]; then
    largest=$(echo "$sizes" | tr ' ' '\n' | sort -n | tail -1)
    run_size "$largest-soak" "$largest" "--move disc --radius 20" $((soak * 60))
else
    for size in $sizes; do
        run_size "$size-disc" "$size" "--move disc --radius 20" "$duration"
    done
    if [ "$spread" != 0 ]; then
        run_size "$spread-spread" "$spread" "--move spread --area 1500" "$duration"
    fi
fi
if grep -q "MB/s\*" "$work/table.txt" 2>/dev/null; then
    echo "* every byte the server sent (its metrics have no counter of sync bytes alone)"
fi
