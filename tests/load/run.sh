#!/bin/sh
# Load test of the example application, on loopback only, in two phases
# (LOAD_PHASES, default "single cluster"): under one lighttpd with its store
# in a file, then under two lighttpd instances sharing one store in
# PostgreSQL (examples/serve-cluster.sh), the clients spread over both.
# Each phase runs 100 concurrent clients for 30 seconds (LOAD_CLIENTS,
# LOAD_SECONDS).  A phase passes when no request failed, every accepted
# registration is in the text-string store (stored entries = accepted
# posts) under a number of its own, and the servers' memory at the end is
# within 10% (and 2 MB) of their memory at the start.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
clients=${LOAD_CLIENTS:-100}
seconds=${LOAD_SECONDS:-30}
phases=${LOAD_PHASES:-single cluster}
run=$(mktemp -d /tmp/tavimor-load-XXXXXX)
chmod 755 "$run"  # the cluster's database server runs as nobody
free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
# Nothing leaves the machine: no mail relay, and the scripts may neither
# restart it nor set its clock.
printf 'SMTP_RELAY:\n' > "$run/settings.txt"
export EXAMPLE_SETTINGS="$run/settings.txt" TAVIMOR_RESTART_COMMAND="" TAVIMOR_SETCLOCK=refuse
serve=""
trap 'if [ -n "$serve" ]; then kill $serve 2>/dev/null || true; wait $serve 2>/dev/null || true; fi; rm -rf "$run"' EXIT

wait_for() {
  for i in $(seq 1 600); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  echo "load: no server on port $1" >&2
  cat "$run"/*.log >&2
  return 1
}

# Judges one phase: its clients' figures, and the store's lines in a file.
judge() {
  figures=$1 store=$2 phase=$3
  stored=$(grep -c '^REGISTRATION:' "$store" 2>/dev/null || true)
  echo "stored=${stored:-0}"
  numbers=$(sed -n 's/^REGISTRATION: \([^|]*\)|.*/\1/p' "$store" 2>/dev/null | sort -u | wc -l)
  echo "registration_numbers=$numbers"
  get() { sed -n "s/^$1=//p" "$figures"; }
  failed=$(get failed); accepted=$(get accepted); posts=$(get posts)
  first=$(get server_rss_kb_first); last=$(get server_rss_kb_last)
  ok=1
  [ "$failed" = 0 ] || { echo "load $phase: $failed requests failed"; ok=0; }
  [ "$accepted" = "$posts" ] || { echo "load $phase: only $accepted of $posts posts accepted"; ok=0; }
  [ "${stored:-0}" = "$accepted" ] || { echo "load $phase: $accepted accepted, $stored stored"; ok=0; }
  [ "$numbers" = "${stored:-0}" ] || {
    echo "load $phase: $stored stored under $numbers registration numbers; the shared ones:"
    sed -n 's/^REGISTRATION: \([^|]*\)|.*/\1/p' "$store" | sort | uniq -d |
      while read -r n; do grep "^REGISTRATION: $n|" "$store"; done
    ok=0
  }
  [ "$last" -le $((first + first / 10 + 2048)) ] || { echo "load $phase: server memory grew from $first to $last kB"; ok=0; }
  [ $ok = 1 ]
}

single() {
  port=$(free_port)
  TAVIMOR_DEMO_RUN="$run/site" TAVIMOR_DEMO_PORT=$port TAVIMOR_DEMO_SERVER=lighttpd \
    "$root/examples/serve.sh" "$build" > "$run/serve.log" 2>&1 &
  serve=$!
  wait_for "$port" || return 1
  pid=$(cat "$run/site/lighttpd.pid")
  /usr/bin/python3 "$here/clients.py" "$port" "$clients" "$seconds" "$pid" | tee "$run/figures"
  kill $serve; wait $serve || true; serve=""
  judge "$run/figures" "$run/site/data/registrations.txt" single
}

cluster() {
  p1=$(free_port); p2=$(free_port)
  while [ "$p2" = "$p1" ]; do p2=$(free_port); done
  TAVIMOR_DEMO_RUN="$run/cluster" TAVIMOR_CLUSTER_PORTS="$p1 $p2" \
    "$root/examples/serve-cluster.sh" "$build" > "$run/cluster.log" 2>&1 &
  serve=$!
  wait_for "$p1" && wait_for "$p2" || return 1
  pids="$(cat "$run/cluster/web1/lighttpd.pid"),$(cat "$run/cluster/web2/lighttpd.pid")"
  /usr/bin/python3 "$here/clients.py" "$p1,$p2" "$clients" "$seconds" "$pids" | tee "$run/cluster-figures"
  # The store read back through the library into a file of its lines.
  LD_LIBRARY_PATH="$build" /usr/bin/regina "$root/examples/move-store.rexx" \
    "$(cat "$run/cluster/database")?store=registrations" "$run/cluster-registrations.txt" > /dev/null || true
  kill $serve; wait $serve || true; serve=""
  judge "$run/cluster-figures" "$run/cluster-registrations.txt" cluster
}

status=0
for phase in $phases; do
  echo "== load: $phase"
  $phase || status=1
done
[ $status = 0 ] || exit 1
echo "load: ok"
