#!/bin/bash
# What a person's run costs in processor time, as whole processes: the built korax in a window
# (on an X server of its own, Xvfb, with the sound through SDL's disk audio driver) and in a
# 24-bit-colour terminal (a tmux pane of its own, the sound the same way), each brought by its keys
# to test 6's first question (full-screen live video, the card's music playing) and held there.
# Over the hold the processor time korax used (user and system, /proc/PID/stat) is given as the
# share of one core.
#
#   bench/processor_time.sh [BUILD_DIR [SECONDS [window|terminal]]]
#
# default build/default, 20 s, both.
#
# Needs Xvfb, xdotool and tmux (scripts/setup.sh installs them). Every wait is bounded; the
# X server, the tmux server and korax go with the script.
set -euo pipefail

build=$(realpath "${1:-build/default}")
hold=${2:-20}
only=${3:-}
korax=$build/host/korax
[ -x "$korax" ] || korax=$(find "$build" -maxdepth 3 -name korax -type f -perm -u+x | head -1)
disk=$build/disk
[ -x "$korax" ] && [ -d "$disk" ] || { echo "no korax or diskette in $build" >&2; exit 2; }
for tool in Xvfb xdotool tmux; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d /tmp/korax-processor-XXXXXX)
xvfb_pid= korax_pid= tmux_socket=korax-bench-$$
cleanup() {
  [ -n "$korax_pid" ] && kill "$korax_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  timeout 10 tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
tick=$(getconf CLK_TCK)

# The processor time a process has used, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The share of a core process $1 uses over the next $hold seconds, as a percentage.
share() {
  local before after
  before=$(ticks "$1")
  sleep "$hold"
  after=$(ticks "$1")
  awk -v t="$((after - before))" -v hz="$tick" -v s="$hold" 'BEGIN { printf "%.1f", 100 * t / hz / s }'
}

# The keys of the standard sequence to test 6's first question, each after a wait (wall seconds)
# a little longer than the program takes to ask for it (keys typed early wait in the PC's
# type-ahead buffer, but the audio controls, test 24, flush it before they read); then test 5's
# 52 s. $1 types a key. The transcript shows afterwards whether the keys met their screens.
keys_to_test_6() {
  local send=$1 wait key
  for step in 8:Return 3:Return 12:Return 2:y 2:y 13:y 2:y 5:Escape 2:y; do
    wait=${step%%:*} key=${step#*:}
    sleep "$wait"
    $send "$key"
  done
  sleep 58
}

# Whether the tenth key (test 6's first answer, after the hold) was taken at test 6's question:
# the transcript, complete once korax has ended, shows the screen at each key taken.
answered_test_6() {
  sed -n '/^=== key 10 /,/^=== key 11 /p' "$1" | grep -q "Black & White video"
}

window_share=- terminal_share=-
# ---- The window ---------------------------------------------------------------------------------
if [ "$only" != terminal ]; then
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
number=
read -r -t 20 number <&3 || true
[ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number
(cd "$work" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/window.raw" \
   exec "$korax" --disk "$disk" --display window --transcript window.txt 2>window.err) &
korax_pid=$!
window=$(timeout 20 xdotool search --sync --name korax | head -1)
window_key() { xdotool windowfocus --sync "$window" key "$1"; }
keys_to_test_6 window_key
window_share=$(share "$korax_pid")
window_key y
sleep 1
window_key F12
timeout 20 tail --pid="$korax_pid" -f /dev/null || true
korax_pid=
answered_test_6 "$work/window.txt" || { echo "the window was not at test 6's question" >&2; exit 1; }
fi

# ---- The terminal -------------------------------------------------------------------------------
if [ "$only" != window ]; then
cat >"$work/run.sh" <<EOF
cd "$work"
unset DISPLAY WAYLAND_DISPLAY
export COLORTERM=truecolor SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/terminal.raw"
sh -c 'echo \$\$ > korax.pid; exec "\$@"' korax "$korax" --disk "$disk" --transcript terminal.txt 2>terminal.err
EOF
printf 'set -g status off\nset -g history-limit 0\n' >"$work/tmux.conf"
timeout 10 tmux -L "$tmux_socket" -f "$work/tmux.conf" new-session -d -s korax -x 100 -y 32 "sh $work/run.sh"
for _ in $(seq 100); do [ -s "$work/korax.pid" ] && break; sleep 0.1; done
korax_pid=$(cat "$work/korax.pid")
terminal_key() {
  case $1 in Return) k=Enter ;; Escape) k=Escape ;; *) k=$1 ;; esac
  timeout 10 tmux -L "$tmux_socket" send-keys -t korax "$k"
}
keys_to_test_6 terminal_key
terminal_share=$(share "$korax_pid")
terminal_key y
sleep 1
terminal_key F12
timeout 20 tail --pid="$korax_pid" -f /dev/null || true
korax_pid=
answered_test_6 "$work/terminal.txt" || { echo "the terminal was not at test 6's question" >&2; exit 1; }
fi

echo "test 6's live video held $hold s: the window uses $window_share % of a core, the 24-bit-colour terminal $terminal_share %"
