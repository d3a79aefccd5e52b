#!/bin/sh
# Serves the example application from two web servers at once, as a site on
# two machines would be, with one text-string store for both in PostgreSQL:
# a registration made on one server shows on the other.  Everything runs on
# 127.0.0.1 in a run folder outside the source tree, in the foreground until
# Ctrl-C: a PostgreSQL server of its own (initdb in that folder, a free port
# and a socket there; never the system's service) and two lighttpd
# instances through serve.sh, sharing one data folder for the uploads.
#
#   TAVIMOR_CLUSTER_PORTS  the web servers' two ports (default "8081 8082")
#   TAVIMOR_DEMO_RUN       run folder to use and keep (default: a fresh one
#                          in /tmp, removed at the end)
#   Every setting serve.sh takes reaches both servers.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
ports=${TAVIMOR_CLUSTER_PORTS:-8081 8082}
pgbin=/usr/lib/postgresql/15/bin
if [ ! -x "$pgbin/postgres" ]; then
  echo "no PostgreSQL 15 server in $pgbin: apt-get install postgresql" >&2
  exit 1
fi
if [ -n "${TAVIMOR_DEMO_RUN:-}" ]; then
  run=$TAVIMOR_DEMO_RUN
  mkdir -p "$run"
else
  run=$(mktemp -d /tmp/tavimor-cluster-XXXXXX)
fi
chmod 755 "$run"
mkdir -p "$run/pg" "$run/shared"
# The server refuses to run as root: as root it runs as nobody (setpriv
# execs the server, so that $! below is the server itself).
as_db=""
if [ "$(id -u)" = 0 ]; then
  chown nobody:nogroup "$run/pg"
  as_db="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  if ! $as_db test -x "$run/pg"; then
    echo "nobody cannot reach $run/pg: choose a run folder that others may enter" >&2
    exit 1
  fi
fi
if [ ! -f "$run/pg/data/PG_VERSION" ]; then
  $as_db "$pgbin/initdb" -D "$run/pg/data" -U tavimor --auth=trust -E UTF8 --locale=C --no-sync --no-instructions \
    > "$run/pg/initdb.log"
fi
pgport=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
$as_db "$pgbin/postgres" -D "$run/pg/data" -p "$pgport" -k "$run/pg" -c listen_addresses=127.0.0.1 \
  -c max_connections=300 > "$run/pg/server.log" 2>&1 &
pg=$!
servers=""
stop() {
  set +e
  for s in $servers; do kill "$s" 2>/dev/null; done
  for s in $servers; do wait "$s" 2>/dev/null; done
  kill -INT "$pg" 2>/dev/null  # a fast shutdown
  wait "$pg" 2>/dev/null
  [ -n "${TAVIMOR_DEMO_RUN:-}" ] || rm -rf "$run"
}
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM
trap 'stop' EXIT
for i in $(seq 1 200); do
  "$pgbin/pg_isready" -q -U tavimor -h "$run/pg" -p "$pgport" && break
  sleep 0.05
done
"$pgbin/pg_isready" -q -U tavimor -h "$run/pg" -p "$pgport" || { echo "PostgreSQL did not start: $run/pg/server.log" >&2; exit 1; }

database="postgresql://tavimor@127.0.0.1:$pgport/postgres"
export EXAMPLE_STORE="$database?store=registrations" EXAMPLE_SESSIONS="$database?store=sessions"
export TAVIMOR_DEMO_DATA="$run/shared" TAVIMOR_DEMO_SERVER=lighttpd
echo "$database" > "$run/database"
n=0
for port in $ports; do
  n=$((n + 1))
  TAVIMOR_DEMO_RUN="$run/web$n" TAVIMOR_DEMO_PORT=$port "$here/serve.sh" "$build" &
  servers="$servers $!"
done
echo "the store: $EXAMPLE_STORE"
wait
