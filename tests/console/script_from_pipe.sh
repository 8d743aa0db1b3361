#!/bin/sh
# The script named on the command line is a pipe (/dev/stdin) or a FIFO: the
# console reads it once and runs what it read, with the script's arguments.
#   sh script_from_pipe.sh path/to/zot
set -eu
zot=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export HOME="$dir"
script='Zot [Title: "piped"] print ["ran with" mold system/options/args]'

printf '%s\n' "$script" | "$zot" /dev/stdin one
mkfifo "$dir/fifo"
printf '%s\n' "$script" >"$dir/fifo" &
"$zot" "$dir/fifo" two
wait
