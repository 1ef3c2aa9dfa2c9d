#!/usr/bin/env bash
# Builds the Debian package from a configured build tree, checks its files, control fields and unit, then installs it,
# starts the installed server as the package's user with the installed configuration, stops it, and purges it. The
# install needs root (CI runs as root); elsewhere the test is skipped (exit status 77).
set -euo pipefail
build=$1
name=vexmoor-server
user=vexmoor-server

if [ "$(id -u)" != 0 ]; then
    echo "skipped: installing the package needs root"
    exit 77
fi

work=$(mktemp -d /tmp/package-test-XXXXXX)
chmod 755 "$work"
installed_by_us=0
cleanup() {
    if [ "$installed_by_us" = 1 ]; then
        dpkg --purge "$name" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# One package database per machine: runs of this test (from any checkout) take turns.
exec 9>/var/lock/$name-package-test.lock
flock -w 900 9 || fail "another package test held the lock for 15 minutes"

if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
    echo "skipped: $name is installed on this machine and is left alone"
    exit 77
fi

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    fail "cpack"
}
deb=$(ls "$work"/out/*.deb)
echo "built $(basename "$deb")"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/$name ./usr/bin/vexmoor-testclient ./etc/$name/server.xml ./etc/logrotate.d/$name \
    ./lib/systemd/system/$name.service ./var/lib/$name/resources/hello/meta.xml; do
    grep -qx "$path" <<<"$contents" || fail "$path is not in the package"
done
if grep -q '^\./\(usr/local\|usr/etc\|usr/var\|tmp\|root\)' <<<"$contents"; then
    fail "files outside the package layout: $(grep '^\./\(usr/local\|usr/etc\|usr/var\|tmp\|root\)' <<<"$contents" | head -3)"
fi

[ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")" ] ||
    fail "version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libenet7 liblua5.3-0 libmozjs-102-0 libwebsockets17 libsystemd0 adduser; do
    grep -q "\b$library\b" <<<"$depends" || fail "no dependency on $library"
done
if grep -q -- '-dev\b' <<<"$depends"; then
    fail "depends on a development package"
fi
dpkg-deb -e "$deb" "$work/control"
for conffile in /etc/$name/server.xml /etc/logrotate.d/$name; do
    grep -qx "$conffile" "$work/control/conffiles" || fail "$conffile is not a conffile"
done

installed_by_us=1
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log"
    fail "dpkg -i"
}
getent passwd "$user" >/dev/null || fail "postinst created no user $user"
[ "$(stat -c %U "/var/lib/$name/resources")" = "$user" ] || fail "the working directory does not belong to $user"
systemd-analyze verify "/lib/systemd/system/$name.service" || fail "systemd-analyze verify"
unit=/lib/systemd/system/$name.service
for line in Type=notify WatchdogSec=30 Restart=on-failure "User=$user" ProtectSystem=strict NoNewPrivileges=yes \
    "ReadWritePaths=/var/lib/$name"; do
    grep -qx "$line" "$unit" || fail "the unit lacks $line"
done
/usr/bin/$name --version | grep -q "^Vexmoor server " || fail "--version"

# A smoke start and stop, the way the unit runs it, on free ports so that runs side by side do not meet.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# setpriv runs the server itself as the user (no session process in between to take the signal).
setpriv --reuid="$user" --regid="$user" --init-groups /usr/bin/$name -config /etc/$name/server.xml -workdir /var/lib/$name -noinput \
    -port "$(free_port)" -httpport "$(free_port)" >"$work/server.out" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
    grep -qs "Resources loaded" "$work/server.out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "5/5 Resources loaded, 0 failed" "$work/server.out" || {
    kill -KILL "$pid" 2>/dev/null || true
    cat "$work/server.out"
    fail "the installed server did not start its resources"
}
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || {
    cat "$work/server.out"
    fail "exit status $status after SIGTERM"
}
log=/var/lib/$name/logs/ServerLog.log
grep -q "Server shutting down..." "$log" || fail "the log in the working directory lacks the shutdown"
[ "$(stat -c %U "$log")" = "$user" ] || fail "the log does not belong to $user"

dpkg --purge "$name" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log"
    fail "dpkg --purge"
}
installed_by_us=0
[ ! -e /usr/bin/$name ] || fail "purge left the binary"
[ ! -e /var/lib/$name ] || fail "purge left the working directory"
[ ! -e /etc/$name ] && [ ! -e /etc/logrotate.d/$name ] || fail "purge left the configuration"
! getent passwd "$user" >/dev/null || fail "purge left the user"
echo "package installs, starts, stops and purges"
