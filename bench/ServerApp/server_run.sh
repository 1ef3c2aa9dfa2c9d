# Shared by the load scripts in this folder (source it; bash only): a scratch directory for one server, the free
# loopback ports it listens on, starting it there with its console on file descriptor 3, and cleaning up everything
# the script started when it exits. Processes added to `background` are stopped at exit too.
work=$(mktemp -d "/tmp/${1:-server-run}-XXXXXX")
server_pid=""
background=()
cleanup() {
    for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    exec 3>&- 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts $work/Server on $work/server.xml and waits until the log says "<loaded> Resources loaded".
start_server() {
    local loaded=$1
    mkfifo "$work/input"
    (cd "$work" && exec ./Server <"$work/input" >"$work/server.log" 2>&1) &
    server_pid=$!
    exec 3>"$work/input"
    for _ in $(seq 100); do
        grep -q "Resources loaded" "$work/server.log" 2>/dev/null && break
        sleep 0.1
    done
    grep -q "$loaded Resources loaded" "$work/server.log" || {
        echo "server did not start"
        cat "$work/server.log"
        exit 1
    }
}
