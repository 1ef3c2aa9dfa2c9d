#!/usr/bin/env bash
# Load run of the resource file server: 50 bots play (join and chat) while 50 curl clients download a 5 MB client
# file at once. Every download must arrive byte for byte; the figures are the frame times the server itself measures
# (a probe resource sums the frame deltas of its OnProcess event), with the bots alone and with the downloads too.
# Usage: bench/ServerApp/http_load.sh [BUILD_DIR]   (a build with bin/Server and bin/TestClient; default build-bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
bots=50
downloads=50
# Each phase runs its 50 concurrent transfers this many times in a row, for a longer window of frames.
rounds=3
size=$((5 * 1024 * 1024))

# shellcheck source=server_run.sh
source "$root/bench/ServerApp/server_run.sh" http-load
port=$(free_port)
http_port=$(free_port)

cp "$build/bin/Server" "$work/Server"
mkdir -p "$work/resources/load"
head -c "$size" /dev/urandom >"$work/resources/load/big.bin"
cat >"$work/resources/load/meta.xml" <<'META'
<meta><script src="probe.lua" type="server" language="lua"/><file src="big.bin" type="client"/></meta>
META
cat >"$work/resources/load/probe.lua" <<'LUA'
local frames, total, worst = 0, 0, 0
addEventHandler('OnProcess', function(event, delta)
    frames = frames + 1
    total = total + delta
    if delta > worst then worst = delta end
end)
addCommandHandler('framestats', function(command, label)
    if frames > 0 then
        print(string.format('FRAMES %s: %d frames, mean %.2f ms, worst %.2f ms', tostring(label), frames,
            total / frames * 1000, worst * 1000))
    end
    frames, total, worst = 0, 0, 0
end)
LUA
cat >"$work/server.xml" <<XML
<server><port>$port</port><httpport>$http_port</httpport><maxplayers>127</maxplayers>
<resources><resource src="load"/></resources></server>
XML

start_server 1/1
hash=$(ls "$work/htdocs/resources/load")

console() { echo "$1" >&3; }
# Runs the bots for the given seconds in the background; their summary goes to the file.
play() {
    "$build/bin/TestClient" --server "127.0.0.1:$port" --bots "$bots" --duration "$1" --chat "hello" \
        --chat-interval 500 --spawn-timeout 0 --quiet >"$2" 2>&1 &
}

echo "== bots only"
play 12 "$work/bots1.txt"
bots_pid=$!
sleep 4
console "framestats warmup"
sleep 6
console "framestats bots-only"
wait "$bots_pid" || true
cat "$work/bots1.txt"

# The control: the same 50 curl clients copy the file from disk (file URLs), so their own share of the two cores
# weighs on the frame loop as in the run below, without the server's file thread.
echo "== bots and $downloads local copies by curl (control)"
play 20 "$work/bots0.txt"
bots_pid=$!
sleep 4
console "framestats warmup"
for _ in $(seq "$rounds"); do
    pids=()
    for i in $(seq "$downloads"); do
        curl -s -o "$work/copy-$i" "file://$work/resources/load/big.bin" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || true; done
done
console "framestats curl-copies-only"
rm -f "$work"/copy-*
wait "$bots_pid" || true

echo "== bots and $downloads downloads of $((size / 1024 / 1024)) MB"
play 40 "$work/bots2.txt"
bots_pid=$!
sleep 4
console "framestats warmup"
start=$(date +%s.%N)
failed=0
intact=0
for _ in $(seq "$rounds"); do
    pids=()
    for i in $(seq "$downloads"); do
        rm -f "$work/download-$i"
        curl -s --max-time 120 -o "$work/download-$i" "http://127.0.0.1:$http_port/resources/load/$hash" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
    for i in $(seq "$downloads"); do
        cmp -s "$work/download-$i" "$work/resources/load/big.bin" && intact=$((intact + 1))
    done
done
end=$(date +%s.%N)
console "framestats with-downloads"
wait "$bots_pid" || true
cat "$work/bots2.txt"
sleep 0.5
grep "FRAMES" "$work/server.log" | grep -v warmup | sed 's/\x1b\[[0-9;]*m//g'
total=$((downloads * rounds))
awk -v s="$start" -v e="$end" -v n="$total" -v b="$size" -v r="$rounds" \
    'BEGIN { t = e - s; printf "downloads: %d (%d rounds of 50 at once) in %.2f s, %.1f MB/s in all\n", n, r, t, n * b / t / 1048576 }'
echo "intact downloads: $intact/$total (curl failures: $failed)"
console "quit"
[ "$intact" -eq "$total" ]
