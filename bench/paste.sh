#!/usr/bin/env bash
# Pasted input: the console reads LINES continuation lines (default 1,000)
# inside one open block from a pipe, then the closing bracket, and evaluates
# the whole. Each line holds a word, a number, a string and a nested block,
# as pasted code does. Reported: the time of the whole run in seconds, and
# the same run with one line only (start-up and the rest), for comparison.
#   bash bench/paste.sh [path/to/zot]
set -euo pipefail
cd "$(dirname "$0")/.."
zot=${1:-build/release/zot}
lines=${LINES:-1000}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

session() {
  echo "n: 0 foreach x ["
  for ((i = 1; i <= $1; i++)); do
    echo "    [item $i \"text {$i}\" (length? [a b c])]"
  done
  echo "] [n: n + 1] print n"
}

run() {
  local count=$1 start end
  session "$count" >"$home/input"
  start=$EPOCHREALTIME
  HOME=$home "$zot" <"$home/input" >"$home/output"
  end=$EPOCHREALTIME
  if [[ $(tail -n 1 "$home/output") != "$count" ]]; then
    echo "unexpected output for $count lines:" >&2
    tail -n 3 "$home/output" >&2
    exit 1
  fi
  printf '%-24s %8.2f s\n' "zot, $count lines" "$(awk "BEGIN { print $end - $start }")"
}

run 1
run "$lines"
