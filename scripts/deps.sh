#!/bin/sh
# Installs the Debian packages listed in deps/*.txt that are missing.
# As root it runs apt-get itself; otherwise it prints the line to run.
set -eu
cd "$(dirname "$0")/.."
missing=""
for p in $(cat deps/*.txt | sed 's/#.*//'); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  # Postfix asks how to configure the system's mail service; the tests run
  # their own instance, so the system's stays unconfigured.
  case " $missing " in
    *" postfix "*) echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections ;;
  esac
  apt-get install -y --no-install-recommends $missing >/dev/null 2>&1 || {
    apt-get update >/dev/null
    apt-get install -y --no-install-recommends $missing
  }
else
  echo "These Debian packages are missing. Run, as root:"
  echo "  apt-get install -y$missing"
  exit 1
fi
