#!/usr/bin/env bash
# Runs a command on a virtual screen of its own, so that windows of tests running beside it cannot
# cover what it reads back from the screen. Xvfb picks a free display itself (-displayfd), so
# parallel starts do not race for a number.
set -u
fifo=$(mktemp -u) && mkfifo "$fifo" || exit 1
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
read -r -t 30 number <"$fifo"
rm -f "$fifo"
if [ -z "${number:-}" ]; then
  kill "$server" 2>/dev/null
  echo "OwnScreen.sh: the virtual screen did not start" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
