#!/bin/sh
# Runs every REXX-level suite (the in-process interpreter tests) under
# valgrind's memcheck, several at a time.  Any error, and any leak that is
# definitely, indirectly or possibly lost, fails the run unless the
# suppressions in tavimor.supp (the interpreter's own allocations) cover it.
# Children the suites start are not followed: their code is the same
# library, already checked in-process.
set -u
build=${1:-build}; jobs=${2:-4}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
logs=$(mktemp -d /tmp/tavimor-memcheck-XXXXXX)
# valgrind cannot run a client through a file-size limit it ignores
# SIGXFSZ for; those cases are covered by the full-disk tests instead.
skip="-WriteToFile.FailedWriteKeepsTheOldFile:CopyFile.NeverLosesTheSource:CopyDirectory.FailedWriteAnswersOne"
suites=$(ls "$root"/tests/rexx/*_test.cpp | xargs -n1 basename | sed 's/\.cpp$//')
echo "$suites" | xargs -P "$jobs" -I{} sh -c '
  LD_LIBRARY_PATH="'"$root/$build"'" valgrind --tool=memcheck --leak-check=full \
    --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
    --error-exitcode=99 --num-callers=40 --suppressions="'"$here"'/tavimor.supp" --gen-suppressions=all \
    "'"$root/$build"'/tests/{}" --gtest_brief=1 --gtest_filter="'"$skip"'" >"'"$logs"'/{}.log" 2>&1
  rc=$?
  tests=$(grep -o "PASSED  \] [0-9]* test" "'"$logs"'/{}.log" | grep -o "[0-9]*")
  errs=$(grep -o "ERROR SUMMARY: [0-9]* errors" "'"$logs"'/{}.log" | head -1 | grep -o "[0-9]* errors")
  if [ $rc -eq 0 ]; then
    echo "memcheck {}: ok (${tests:-0} tests, ${errs:-? errors})"
  else
    echo "memcheck {}: FAILED (exit $rc)"; grep -A40 "^==[0-9]*== [A-Z].*\(Invalid\|uninitialised\|lost in\|Mismatched\)" "'"$logs"'/{}.log" | head -80
    grep -E "FAILED|Failure" "'"$logs"'/{}.log" | head -20
    exit 1
  fi'
rc=$?
rm -rf "$logs"
exit $rc
