#!/usr/bin/env bash
# Load run of the network layer, for comparing builds side by side: 126 bots each chat ten times a second (every line
# is broadcast to all, about 160,000 packets a second out of the server) while a probe bot chats four times a second
# and times its round trip. For each server binary, in turn and ROUNDS times over, it reports the server's CPU time
# (user + system, as a share of one core), the datagrams the kernel dropped at the server's socket (the drops column
# of /proc/net/udp), the server's peak resident memory and the probe's chat round trip.
#
# Usage: bench/ServerApp/net_load.sh BUILD_DIR [BUILD_DIR...]   (each with bin/Server and bin/TestClient)
# Environment: ROUNDS (default 2), SECONDS_PER_RUN (default 20), BOTS (default 126), CHAT_MS (time between two chat
# lines of one bot, default 100), KEEP_LOG (a path to copy the last server log to).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }
rounds=${ROUNDS:-2}
seconds=${SECONDS_PER_RUN:-20}
bots=${BOTS:-126}
chat_ms=${CHAT_MS:-100}
ticks=$(getconf CLK_TCK)

run_once() {
    local build=$1
    (
        # shellcheck source=server_run.sh
        source "$root/bench/ServerApp/server_run.sh" net-load
        port=$(free_port)
        http_port=$(free_port)
        cp "$build/bin/Server" "$work/Server"
        cat >"$work/server.xml" <<XML
<server><port>$port</port><httpport>$http_port</httpport><maxplayers>127</maxplayers>
<chatlimit>20</chatlimit><resources></resources></server>
XML
        start_server ""
        "$build/bin/TestClient" --server "127.0.0.1:$port" --bots "$bots" --duration "$((seconds + 5))" \
            --chat "load" --chat-interval "$chat_ms" --connect-timeout 60 --quiet >"$work/bots.txt" 2>&1 &
        background+=($!)
        sleep 5
        cpu_before=$(awk '{ print $14 + $15 }' "/proc/$server_pid/stat")
        "$build/bin/TestClient" --server "127.0.0.1:$port" --name Probe --duration "$seconds" --chat ping \
            --chat-interval 250 --connect-timeout 60 --quiet >"$work/probe.txt" 2>&1 &
        probe_pid=$!
        background+=($probe_pid)
        peak=0
        while kill -0 "$probe_pid" 2>/dev/null; do
            rss=$(awk '/VmRSS/ { print $2 }' "/proc/$server_pid/status")
            [ "$rss" -gt "$peak" ] && peak=$rss
            sleep 0.5
        done
        cpu_after=$(awk '{ print $14 + $15 }' "/proc/$server_pid/stat")
        hex_port=$(printf '%04X' "$port")
        drops=$(awk -v p=":$hex_port" '$2 ~ p"$" { print $NF }' /proc/net/udp | head -1)
        cpu=$(awk -v a="$cpu_before" -v b="$cpu_after" -v t="$ticks" -v s="$seconds" \
            'BEGIN { printf "%.0f", 100 * (b - a) / t / s }')
        trip=$(grep -o "median [0-9.]* ms, 90th percentile [0-9.]* ms" "$work/probe.txt" || echo "no round trip")
        [ -n "${KEEP_LOG:-}" ] && cp "$work/server.log" "$KEEP_LOG" && cp "$work/probe.txt" "$KEEP_LOG.probe"
        printf '%-40s cpu %3s%%  drops %6s  peak rss %7s kB  round trip %s\n' "$build" "$cpu" "${drops:-?}" "$peak" \
            "$trip"
    )
}

for round in $(seq "$rounds"); do
    for build in "$@"; do
        run_once "$(cd "$build" && pwd)"
    done
done
