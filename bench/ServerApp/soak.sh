#!/usr/bin/env bash
# Soak run of a password-protected server: 120 chatting bots stay for the whole run while groups of bots join and
# leave, and from other local addresses a junk-datagram flood and a wrong-password flood go on for all but the first
# minutes. It reports the server's resident memory every 30 s, whether every legitimate join succeeded, and the chat
# round trip of a probe bot (median and 90th percentile per window), first without and then with the floods.
#
# Usage: bench/ServerApp/soak.sh [BUILD_DIR] [MINUTES]
#   BUILD_DIR holds bin/Server and bin/TestClient (default build-bench); MINUTES is the whole run (default 10).
# To soak your own game mode: SOAK_RESOURCES=/path/to/resources SOAK_START="mode other" bench/ServerApp/soak.sh
# (the resources directory is copied; SOAK_START names the resources to start).
# Needs the loopback addresses 127.0.0.2 to 127.0.0.10 (Linux answers on all of 127/8) and python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
minutes=${2:-10}
bots=120
password=s3cret
# Two probe windows without floods after the bots settled, then windows with floods until the end.
settle_seconds=20
probe_seconds=60
quiet_windows=2
total_seconds=$((minutes * 60))
[ "$total_seconds" -ge 300 ] || { echo "the run needs at least 5 minutes" >&2; exit 2; }

# shellcheck source=server_run.sh
source "$root/bench/ServerApp/server_run.sh" soak
port=$(free_port)
http_port=$(free_port)

cp "$build/bin/Server" "$work/Server"
start_list=""
if [ -n "${SOAK_RESOURCES:-}" ]; then
    cp -r "$SOAK_RESOURCES" "$work/resources"
    for name in ${SOAK_START:-}; do start_list="$start_list<resource src=\"$name\"/>"; done
fi
cat >"$work/server.xml" <<XML
<server><port>$port</port><httpport>$http_port</httpport><maxplayers>127</maxplayers>
<password>$password</password><resources>$start_list</resources></server>
XML

start_server ""
started=$(date +%s)
elapsed() { echo $(($(date +%s) - started)); }

# Resident memory every 30 s.
(
    while kill -0 "$server_pid" 2>/dev/null; do
        echo "$(elapsed) $(awk '/VmRSS/ { print $2 }' "/proc/$server_pid/status" 2>/dev/null)" >>"$work/rss.txt"
        sleep 30
    done
) &
background+=($!)

echo "== $bots chatting bots join (password checked), then churn: groups of 4 join and leave"
"$build/bin/TestClient" --server "127.0.0.1:$port" --bots "$bots" --password "$password" --duration "$total_seconds" \
    --chat "hello" --chat-interval 1000 --connect-timeout 60 --spawn-timeout 0 --quiet >"$work/bots.txt" 2>&1 &
bots_pid=$!
background+=($bots_pid)

# Groups of 4 that join, stay 2 s and leave, one after the other, until the run ends.
(
    round=0
    while [ "$(elapsed)" -lt "$total_seconds" ]; do
        round=$((round + 1))
        "$build/bin/TestClient" --server "127.0.0.1:$port" --bots 4 --name "Churn${round}x" --password "$password" \
            --duration 2 --connect-timeout 30 --spawn-timeout 0 --quiet >"$work/churn-last.txt" 2>&1 || true
        grep -o "Bots: [0-9]*, joined: [0-9]*" "$work/churn-last.txt" >>"$work/churn.txt" || echo "Bots: 4, joined: 0" >>"$work/churn.txt"
    done
) &
churn_pid=$!
background+=($churn_pid)

# One probe bot from its own address chats four times a second for a window and reports its round trip.
probe() {
    "$build/bin/TestClient" --server "127.0.0.1:$port" --name "Probe$1" --password "$password" --duration "$probe_seconds" \
        --chat "ping" --chat-interval 250 --connect-timeout 60 --spawn-timeout 0 --quiet 2>&1 |
        grep -E "Round trip|joined" | tr '\n' ' '
    echo
}

sleep "$settle_seconds"
echo "== quiet: $quiet_windows windows of $probe_seconds s without floods"
for i in $(seq "$quiet_windows"); do echo "quiet window $i: $(probe "Q$i")" | tee -a "$work/probes.txt"; done

echo "== floods: junk datagrams from 127.0.0.10, wrong passwords from 127.0.0.2 to 127.0.0.5"
python3 - "$port" "$work/junk.txt" <<'PY' &
import socket, sys, time
port, report = int(sys.argv[1]), sys.argv[2]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.10", 0))
junk = bytes([0x00, 0x07, 0x42]) + bytes(45)
sent, start = 0, time.time()
while True:
    for _ in range(100):
        try:
            s.sendto(junk, ("127.0.0.1", port))
            sent += 1
        except OSError:
            pass
    time.sleep(0.004)
    if sent % 20000 < 100:
        with open(report, "w") as f:
            f.write("%d datagrams in %.0f s (%.0f a second)\n" % (sent, time.time() - start, sent / (time.time() - start)))
PY
background+=($!)
for address in 127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5; do
    (
        while true; do
            "$build/bin/TestClient" --server "127.0.0.1:$port" --bind "$address" --bots 4 --name Guess \
                --password "wrong$RANDOM" --duration 1 --connect-timeout 5 --spawn-timeout 0 --quiet >/dev/null 2>&1 || true
        done
    ) &
    background+=($!)
done

window=0
while [ $(($(elapsed) + probe_seconds + 15)) -lt "$total_seconds" ]; do
    window=$((window + 1))
    echo "flood window $window: $(probe "F$window")" | tee -a "$work/probes.txt"
done

wait "$bots_pid" || true
wait "$churn_pid" || true
refused_guesses=$(grep -c "WRONG PASSWORD\]" "$work/server.log" || true)
too_many=$(grep -c "TOO MANY ATTEMPTS\]" "$work/server.log" || true)
alive=yes
kill -0 "$server_pid" 2>/dev/null || alive=no
console() { echo "$1" >&3; }
console "quit"
for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done

echo
echo "== results after $(elapsed) s"
echo "server alive until the end: $alive"
echo "chatting bots: $(grep -o "Bots: [0-9]*, joined: [0-9]*, refused: [0-9]*" "$work/bots.txt")"
awk -F'[:,]' '{ asked += $2; joined += $4 } END { printf "churn: %d groups, %d of %d joins succeeded\n", NR, joined, asked }' "$work/churn.txt"
echo "junk flood: $(cat "$work/junk.txt" 2>/dev/null || echo none)"
echo "wrong passwords refused: $refused_guesses, refused as too many attempts: $too_many"
echo "resident memory (seconds, kB):"
tr '\n' ';' <"$work/rss.txt" | sed 's/;/; /g'
echo
echo "probe round trips:"
cat "$work/probes.txt"
