#!/bin/sh
# Load test of the example application under lighttpd, on loopback only:
# 100 concurrent clients for 30 seconds (LOAD_CLIENTS, LOAD_SECONDS).  It
# passes when no request failed, every accepted registration is in the
# text-string store (stored entries = accepted posts) under a number of its
# own, and the server's memory at the end is within 10% (and 2 MB) of its
# memory at the start.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
clients=${LOAD_CLIENTS:-100}
seconds=${LOAD_SECONDS:-30}
run=$(mktemp -d /tmp/tavimor-load-XXXXXX)
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# Nothing leaves the machine: no mail relay, and the scripts may neither
# restart it nor set its clock.
printf 'SMTP_RELAY:\n' > "$run/settings.txt"
export EXAMPLE_SETTINGS="$run/settings.txt" TAVIMOR_RESTART_COMMAND="" TAVIMOR_SETCLOCK=refuse
export TAVIMOR_DEMO_RUN="$run/site" TAVIMOR_DEMO_PORT=$port TAVIMOR_DEMO_SERVER=lighttpd
"$root/examples/serve.sh" "$build" > "$run/serve.log" 2>&1 &
serve=$!
trap 'kill $serve 2>/dev/null || true; wait $serve 2>/dev/null || true; rm -rf "$run"' EXIT
for i in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done
pid=$(cat "$run/site/lighttpd.pid")
/usr/bin/python3 "$here/clients.py" "$port" "$clients" "$seconds" "$pid" | tee "$run/figures"
stored=$(grep -c '^REGISTRATION:' "$run/site/data/registrations.txt" 2>/dev/null || true)
echo "stored=${stored:-0}"
numbers=$(sed -n 's/^REGISTRATION: \([^|]*\)|.*/\1/p' "$run/site/data/registrations.txt" 2>/dev/null | sort -u | wc -l)
echo "registration_numbers=$numbers"
get() { sed -n "s/^$1=//p" "$run/figures"; }
failed=$(get failed); accepted=$(get accepted); posts=$(get posts)
first=$(get server_rss_kb_first); last=$(get server_rss_kb_last)
ok=1
[ "$failed" = 0 ] || { echo "load: $failed requests failed"; ok=0; }
[ "$accepted" = "$posts" ] || { echo "load: only $accepted of $posts posts accepted"; ok=0; }
[ "${stored:-0}" = "$accepted" ] || { echo "load: $accepted accepted, $stored stored"; ok=0; }
[ "$numbers" = "${stored:-0}" ] || {
  echo "load: $stored stored under $numbers registration numbers; the shared ones:"
  sed -n 's/^REGISTRATION: \([^|]*\)|.*/\1/p' "$run/site/data/registrations.txt" | sort | uniq -d |
    while read -r n; do grep "^REGISTRATION: $n|" "$run/site/data/registrations.txt"; done
  ok=0
}
[ "$last" -le $((first + first / 10 + 2048)) ] || { echo "load: server memory grew from $first to $last kB"; ok=0; }
[ $ok = 1 ] || exit 1
echo "load: ok"
