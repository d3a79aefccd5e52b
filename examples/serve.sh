#!/bin/sh
# Serves the example CGI application on http://127.0.0.1:8080/ with the
# library from the given build folder (default ../build), in the foreground
# until Ctrl-C.  Nothing is installed: the server finds the library through
# LD_LIBRARY_PATH, and everything the site stores (registrations, uploads)
# goes into a run folder outside the source tree.
#
#   TAVIMOR_DEMO_SERVER    lighttpd (default), apache (httpd with mod_cgi)
#                          or nginx (with fcgiwrap)
#   TAVIMOR_DEMO_PORT      port on 127.0.0.1 (default 8080)
#   TAVIMOR_DEMO_RUN       run folder to use and keep (default: a fresh one
#                          in /tmp, removed at the end)
#   EXAMPLE_SETTINGS       a settings file handed to the scripts, whose lines
#                          replace those of examples/settings.txt (for
#                          example SMTP_RELAY)
#   TAVIMOR_CGI_PRELOAD    LD_PRELOAD for the scripts alone (sanitizer builds)
#   TAVIMOR_DEMO_DATA      the site's data folder (registrations, uploads)
#                          instead of the run folder's data/: several servers
#                          share one (make demo-cluster)
#   EXAMPLE_STORE          the registrations' text-string store, EXAMPLE_SESSIONS
#                          the organiser's sessions' (a file or a postgresql://
#                          address); handed to the scripts, which default to
#                          files in the data folder
#   TZ and every other TAVIMOR_* setting of this environment reach the
#   scripts as they are (empty ones too); TAVIMOR_SETCLOCK is "refuse" and
#   TAVIMOR_RESTART_COMMAND empty unless set here.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
server=${TAVIMOR_DEMO_SERVER:-lighttpd}
port=${TAVIMOR_DEMO_PORT:-8080}
if [ ! -e "$build/libtavimor.so" ]; then
  echo "no libtavimor.so in $build: run make first" >&2
  exit 1
fi
if [ -n "${TAVIMOR_DEMO_RUN:-}" ]; then
  run=$TAVIMOR_DEMO_RUN
  mkdir -p "$run"
else
  run=$(mktemp -d /tmp/tavimor-demo-XXXXXX)
  trap 'rm -rf "$run"' EXIT
fi
chmod 755 "$run"
data=${TAVIMOR_DEMO_DATA:-$run/data}
mkdir -p "$data" "$run/tmp"
chmod 1777 "$run/tmp"

# Apache will not run scripts as root, nor nginx its workers: the data
# folder then belongs to the user they switch to.
user=""
if [ "$(id -u)" = 0 ]; then
  case $server in
    apache) user=www-data ;;
    nginx) user=nobody ;;
  esac
  [ -n "$user" ] && chown "$user" "$data"
fi
# That user may not reach the source tree (a clone in root's home, say):
# it then serves a copy of the site and the library from the run folder.
site=$here/site
libdir=$build
if [ -n "$user" ]; then
  rm -rf "$run/example" "$run/lib"
  mkdir -p "$run/example" "$run/lib"
  cp -R "$here/site" "$here/templates" "$here/texts.txt" "$here/settings.txt" "$run/example/"
  cp "$build/libtavimor.so" "$run/lib/"
  site=$run/example/site
  libdir=$run/lib
  # Nor, often, the settings file; its copy is for that user alone (it may
  # hold the organiser's password).
  if [ -n "${EXAMPLE_SETTINGS:-}" ]; then
    cp "$EXAMPLE_SETTINGS" "$run/example/extra-settings.txt"
    chown "$user" "$run/example/extra-settings.txt"
    chmod 600 "$run/example/extra-settings.txt"
    EXAMPLE_SETTINGS=$run/example/extra-settings.txt
  fi
fi

# The environment of the scripts, in each server's own syntax.
cgienv() {
  printf '%s=%s\n' LD_LIBRARY_PATH "$libdir" EXAMPLE_DATA "$data"
  for v in EXAMPLE_STORE EXAMPLE_SESSIONS; do
    eval "val=\${$v-}"
    [ -n "$val" ] && printf '%s=%s\n' "$v" "$val"
  done
  [ -n "${EXAMPLE_SETTINGS:-}" ] && printf '%s=%s\n' EXAMPLE_SETTINGS "$EXAMPLE_SETTINGS"
  [ -n "${TAVIMOR_CGI_PRELOAD:-}" ] && printf '%s=%s\n' LD_PRELOAD "$TAVIMOR_CGI_PRELOAD"
  for v in ASAN_OPTIONS UBSAN_OPTIONS; do
    eval "val=\${$v-}"
    [ -n "$val" ] && printf '%s=%s\n' "$v" "$val"
  done
  # The site-wide settings of the library and the time zone, as they are
  # here, empty ones too (an empty TAVIMOR_RESTART_COMMAND means "nothing").
  # The demo's server may run as root: restarting the machine and setting
  # its clock do nothing unless the caller asked for them.
  printf '%s=%s\n' TAVIMOR_RESTART_COMMAND "${TAVIMOR_RESTART_COMMAND-}" TAVIMOR_SETCLOCK "${TAVIMOR_SETCLOCK-refuse}"
  [ -n "${TZ+set}" ] && printf '%s=%s\n' TZ "$TZ"
  env | sed -n 's/^\(TAVIMOR_[A-Z0-9_]*\)=.*/\1/p' | sort -u | while read -r v; do
    case $v in TAVIMOR_DEMO_*|TAVIMOR_CGI_PRELOAD|TAVIMOR_RESTART_COMMAND|TAVIMOR_SETCLOCK) continue ;; esac
    eval "printf '%s=%s\n' \"\$v\" \"\${$v}\""
  done
  return 0
}
case $server in
  lighttpd) cgienv | sed 's/^\([^=]*\)=\(.*\)$/setenv.add-environment += ("\1" => "\2")/' ;;
  apache) cgienv | sed 's/^\([^=]*\)=\(.*\)$/SetEnv \1 "\2"/'
          [ -n "$user" ] && printf 'User %s\nGroup %s\n' "$user" "$(id -gn "$user")" ;;
  nginx) cgienv | sed 's/^\([^=]*\)=\(.*\)$/fastcgi_param \1 "\2";/' ;;
  *) echo "unknown server $server (lighttpd, apache or nginx)" >&2; exit 1 ;;
esac > "$run/cgi-env.conf"

sed -e "s|@DOCROOT@|$site|g" -e "s|@PORT@|$port|g" -e "s|@RUN@|$run|g" \
    -e "s|@USER@|${user:-$(id -un)} $(id -gn "${user:-$(id -un)}")|g" "$here/$server.conf.in" > "$run/$server.conf"
echo "TAVIMOR example application: http://127.0.0.1:$port/  (Ctrl-C stops it)"
# The server runs in the background so that a signal to this script stops
# it (and fcgiwrap with nginx) at once.
wrapper=""
stop() {
  set +e
  [ -n "$wrapper" ] && kill -- "-$wrapper" 2>/dev/null
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  [ -n "${TAVIMOR_DEMO_RUN:-}" ] || rm -rf "$run"
}
case $server in
  lighttpd) /usr/sbin/lighttpd -D -f "$run/lighttpd.conf" & ;;
  # Apache signals its whole process group when it stops: it gets its own.
  apache) setsid /usr/sbin/apache2 -f "$run/apache.conf" -DFOREGROUND & ;;
  nginx)
    # fcgiwrap and its children form a process group of their own.
    (umask 0; exec setsid /usr/sbin/fcgiwrap -c 4 -s "unix:$run/fcgiwrap.sock") &
    wrapper=$!
    /usr/sbin/nginx -p "$run" -c "$run/nginx.conf" -e "$run/nginx-error.log" & ;;
esac
server=$!
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM
trap 'stop' EXIT
wait "$server"
