#!/bin/sh
# Serves the example CGI application with lighttpd on http://127.0.0.1:8080/
# using the library from the given build folder.  Runs in the foreground.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
port=${TAVIMOR_DEMO_PORT:-8080}
run=$(mktemp -d /tmp/tavimor-demo-XXXXXX)
trap 'rm -rf "$run"' EXIT INT TERM
sed -e "s|@DOCROOT@|$here/cgi-bin|g" -e "s|@LIBDIR@|$build|g" -e "s|@PORT@|$port|g" \
    -e "s|@RUN@|$run|g" "$here/lighttpd.conf.in" > "$run/lighttpd.conf"
echo "TAVIMOR example application: http://127.0.0.1:$port/  (Ctrl-C stops it)"
exec /usr/sbin/lighttpd -D -f "$run/lighttpd.conf"
