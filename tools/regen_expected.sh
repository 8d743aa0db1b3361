#!/usr/bin/env bash
# Writes the expected output of script tests from what the release build
# prints now:
#   bash tools/regen_expected.sh NAME...    (tests/scripts/NAME.zot -> NAME.out)
# Each script runs as its test runs it (tests/scripts/run_script.cmake): from
# tests/scripts, as `zot NAME.zot`, with the environment that tests/CMakeLists.txt
# gives that test; its standard output is kept, and an exit status other than 0
# adds a last line "[exit N]". ZOT names another program to run.
# The output becomes what the test demands: read it (git diff) before you commit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
zot=${ZOT:-$root/build/release/zot}
scripts=$root/tests/scripts

if (($# == 0)); then
  echo "usage: bash tools/regen_expected.sh NAME..." >&2
  exit 2
fi
if [ ! -x "$zot" ]; then
  echo "regen_expected: no program at $zot (build it first: bash build.sh check)" >&2
  exit 1
fi
case $zot in /*) ;; *) zot=$PWD/$zot ;; esac

# The NAME=VALUE settings of `set_tests_properties(... script.NAME ... ENVIRONMENT ...)`.
test_environment() {
  awk -v test="script.$1" '
    /set_tests_properties\(/ { stmt = ""; open = 1 }
    open { stmt = stmt " " $0 }
    open && /\)/ {
      open = 0
      gsub(/[()]/, " ", stmt)
      n = split(stmt, word, /[ \t]+/)
      named = 0; env = 0
      for (i = 1; i <= n; i++) {
        if (word[i] == "PROPERTIES") { env = 0; continue }
        if (word[i] == test) named = 1
        if (word[i] == "ENVIRONMENT") { env = 1; continue }
        if (env && word[i] ~ /=/ && named) print word[i]
      }
    }' "$root/tests/CMakeLists.txt"
}

status=0
for arg in "$@"; do
  name=$(basename "$arg" .zot)
  if [ ! -f "$scripts/$name.zot" ]; then
    echo "regen_expected: no script tests/scripts/$name.zot" >&2
    status=1
    continue
  fi
  out=$scripts/$name.out
  before=""
  [ -f "$out" ] && before=$(cksum <"$out")
  mapfile -t env_settings < <(test_environment "$name")
  code=0
  (cd "$scripts" && env "${env_settings[@]}" "$zot" "$name.zot" </dev/null >"$out.new") || code=$?
  if ((code != 0)); then echo "[exit $code]" >>"$out.new"; fi
  mv "$out.new" "$out"
  if [ -z "$before" ]; then
    echo "tests/scripts/$name.out: new"
  elif [ "$before" = "$(cksum <"$out")" ]; then
    echo "tests/scripts/$name.out: unchanged"
  else
    echo "tests/scripts/$name.out: changed"
  fi
done
exit $status
