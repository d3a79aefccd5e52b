#!/bin/sh
# Runs every fuzz target for the given number of seconds, several at a time,
# each on its seed corpus (fuzz/corpus/<name>) grown in a scratch copy.
# Crashes are written to fuzz/crashes/ and make the run fail.
set -u
bin=$1; seconds=$2; jobs=${3:-2}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/tavimor-fuzz-XXXXXX)
mkdir -p "$here/crashes"
ls "$bin"/fuzz_* | xargs -P "$jobs" -I{} sh -c '
  t=$(basename {}); name=${t#fuzz_}
  mkdir -p "'"$work"'/$name"
  [ -d "'"$here"'/corpus/$name" ] && cp -r "'"$here"'/corpus/$name/." "'"$work"'/$name/" 2>/dev/null
  if {} -max_total_time='"$seconds"' -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
       -artifact_prefix="'"$here"'/crashes/$name-" "'"$work"'/$name" >"'"$work"'/$name.log" 2>&1; then
    echo "fuzz $name: ok ($(grep -o "Done [0-9]* runs" "'"$work"'/$name.log" | tail -1))"
  else
    echo "fuzz $name: FAILED"; tail -30 "'"$work"'/$name.log"; exit 255
  fi'
rc=$?
rm -rf "$work"
exit $rc
