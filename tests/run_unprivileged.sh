#!/bin/sh
# Runs a script test as a user without privileges, where file modes hold:
# usage: run_unprivileged.sh ZOT SCRIPT EXPECTED
# Root drops to uid and gid 65534 (nobody) through setpriv; any other user
# runs the script as itself. Exit 77 (the test is skipped) when root cannot
# drop its privileges.
zot=$1 script=$2 expected=$3
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null 2>&1 || { echo "setpriv is missing: skipped"; exit 77; }
  setpriv --reuid 65534 --regid 65534 --clear-groups true 2>/dev/null || { echo "cannot drop to uid 65534: skipped"; exit 77; }
  # A checkout in a folder closed to other users (a home folder) cannot be run from there.
  setpriv --reuid 65534 --regid 65534 --clear-groups sh -c 'test -x "$1" && test -r "$2" && test -r "$3"' - \
    "$zot" "$script" "$(dirname "$script")/../fixtures/show-each.zot" 2>/dev/null ||
    { echo "uid 65534 cannot reach the program or the script: skipped"; exit 77; }
  actual=$(cd "$(dirname "$script")" && setpriv --reuid 65534 --regid 65534 --clear-groups \
    env HOME=/tmp "$zot" "$(basename "$script")" 2>&1)
else
  actual=$(cd "$(dirname "$script")" && "$zot" "$(basename "$script")" 2>&1)
fi
status=$?
if [ "$actual" != "$(cat "$expected")" ]; then
  printf 'output differs for %s (status %s)\n--- expected\n%s\n--- actual\n%s\n' \
    "$script" "$status" "$(cat "$expected")" "$actual"
  exit 1
fi
