#!/usr/bin/env bash
# Soak run (not part of the tests): plays the game for a given time under a
# virtual X display with random keyboard and mouse input, sent as real X
# events through the same input layer a player uses, and prints the game's
# resident memory once a minute. At the end the game is asked to close as a
# window manager would (SIGTERM becomes the window's quit event) and its log
# is searched for errors.
#
#   tools/soak.sh [minutes] [game options...]
#
# Default: 60 minutes of "-start story -slot 0". The input flies, turns,
# casts both spells, opens the spell grid and the map; it never presses
# Escape, so the run stays in play instead of wandering into the menus.
# Exit status: 0 when the game ran the whole time and closed cleanly with no
# error in its log, 1 otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/setup.sh"
qv_install_packages "${QV_PACKAGES[@]}" xdotool
qv_build

minutes=${1:-60}
[ $# -gt 0 ] && shift
opts=("$@")
[ ${#opts[@]} -eq 0 ] && opts=(-start story -slot 0)

work=$(mktemp -d)
export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_DATA_HOME"
display=":$((100 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
game=
cleanup() {
  [ -n "$game" ] && kill "$game" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.2; done

"$QV_BUILD/game/quorvale" "${opts[@]}" >"$work/stdout.txt" 2>&1 &
game=$!
window=
for _ in $(seq 120); do
  window=$(xdotool search --pid "$game" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || { echo "soak: the game opened no window"; exit 1; }
# There is no window manager to give the window the input focus; the game
# ignores the keys and the mouse of play while it has none.
xdotool windowfocus --sync "$window" || true
sleep 10  # the first world is generated and entered

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$game/status" 2>/dev/null || echo 0; }
first_rss=$(rss_kb)
echo "minute 0 rss_kb $first_rss"

keys=(w a s d w w space c Shift_L)
end=$((SECONDS + minutes * 60))
next_report=$((SECONDS + 60))
minute=0
while [ $SECONDS -lt $end ]; do
  kill -0 "$game" 2>/dev/null || { echo "soak: the game stopped after $minute minutes"; exit 1; }
  case $((RANDOM % 10)) in
    0 | 1 | 2 | 3)
      k=${keys[$((RANDOM % ${#keys[@]}))]}
      xdotool keydown "$k"
      sleep "0.$((RANDOM % 9 + 1))"
      xdotool keyup "$k"
      ;;
    4 | 5) xdotool mousemove_relative -- $((RANDOM % 121 - 60)) $((RANDOM % 61 - 30)) ;;
    6) xdotool click 1 ;;
    7) xdotool click 3 ;;
    8)
      xdotool keydown Control_L
      xdotool mousemove 640 360 mousemove_relative -- $((RANDOM % 601 - 300)) $((RANDOM % 301 - 150))
      xdotool click $((RANDOM % 2 * 2 + 1))
      xdotool keyup Control_L
      ;;
    9) xdotool keydown Tab && sleep 0.5 && xdotool keyup Tab ;;
  esac
  sleep 0.1
  if [ $SECONDS -ge $next_report ]; then
    minute=$((minute + 1))
    echo "minute $minute rss_kb $(rss_kb)"
    next_report=$((next_report + 60))
  fi
done

last_rss=$(rss_kb)
kill -TERM "$game"
for _ in $(seq 60); do kill -0 "$game" 2>/dev/null || break; sleep 0.5; done
status=0
if kill -0 "$game" 2>/dev/null; then
  echo "soak: the game did not close when asked"
  status=1
else
  wait "$game" || { echo "soak: the game exited with status $?"; status=1; }
fi
game=
log="$XDG_DATA_HOME/Quorvale/log.txt"
errors=$(grep -ciE '\berrors?\b|fatal|assert' "$log" 2>/dev/null || true)
echo "rss_kb first $first_rss last $last_rss growth $((last_rss - first_rss))"
echo "log lines with errors: ${errors:-0} ($log kept in $work)"
[ "${errors:-0}" = 0 ] || { grep -iE '\berrors?\b|fatal|assert' "$log" | head -20; status=1; }
exit $status
