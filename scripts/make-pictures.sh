#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the README's pictures from the real program: runs the built memkite on
# the simulated console in a detached 80x25 tmux pane, drives it with keys to
# the states below, captures each screen's cells with their colours, and
# shoots them as PNG files with headless Chromium:
#   docs/screen-first-page.png  the first page after start-up
#   docs/screen-diff.png        F1, a second of the demo running, F2
#   docs/screen-editor.png      F8, the timer's two bytes typed over (63 00)
#   docs/screen-search.png      F9, the range taken, a text pattern half typed
#   docs/screen-hunt.png        s, an unknown u32 first scan, increased twice
#   docs/screen-map.png         a new unknown first scan, changed, m
#   docs/screen-help.png        ?, the first page of the keys
#   docs/screen-watch.png       w, a watch file of the demo's values loaded (o)
#   docs/screen-dump.png        d, a dump of all RAM a third done (the
#                               simulated card slowed to near the card's pace)
#   docs/screen-panel.png       132x43: the watch file loaded, the side panel
#                               beside the page with its sparklines
#   docs/screen-plot.png        132x43: p on the watch list, the position x
#
# Usage: scripts/make-pictures.sh        (or: make pictures)
#   BUILD=DIR  the build folder whose memkite is run (default: build)
#   OUT=DIR    where the PNG files go (default: docs)
# Installs tmux, chromium, fonts-dejavu-core and python3 when they are
# missing (as root, or through sudo).
set -euo pipefail
[ $# -eq 0 ] || { sed -n '2,21s/^# \{0,1\}//p' "$0" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
[[ $build = /* ]] || build=$root/$build
out=${OUT:-$root/docs}
[[ $out = /* ]] || out=$root/$out
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
timeout=20  # seconds for any one screen state; a healthy run needs well under one

fail() { echo "make-pictures: $*" >&2; exit 1; }

# --- what the pictures need -------------------------------------------------
need=()
command -v tmux >/dev/null || need+=(tmux)
command -v chromium >/dev/null || need+=(chromium)
command -v python3 >/dev/null || need+=(python3)
[ -f "$font" ] || need+=(fonts-dejavu-core)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || fail "need root (or sudo) to install: ${need[*]}; or run: apt-get install -y ${need[*]}"
    sudo=sudo
  fi
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# --- the program ------------------------------------------------------------
if [ ! -f "$build/build.ninja" ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
ninja -C "$build" memkite >/dev/null || fail "the build of memkite in $build failed"
bin=$build/memkite

work=$(mktemp -d)
export LC_ALL=C.UTF-8  # tmux and memkite both: cells hold code page 437 as Unicode
unset TMUX
# A server of our own, its socket in $work: tmux leaves a socket behind when
# its server ends, and the user's own server is never touched.
tm() { tmux -S "$work/tmux.sock" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/tmux.conf" <<'EOF'
set -g status off
set -g remain-on-exit on
set -g default-terminal tmux-256color
set -g history-limit 0
EOF

# The watch list's file: the demo's values, two of them locked. memkite finds
# it under XDG_DATA_HOME, named after the link.
mkdir -p "$work/data/memkite"
cat >"$work/data/memkite/sim.watch" <<'EOF'
80100010 u32 - frames
80100014 u32 - score
80100018 u16 - x
8010001a u16 - y
8010001c s8 - x step
8010001e u8 =9 lives
8010001f u8 - level
80100028 u16 =300 time left
EOF

# --- reading the screen -----------------------------------------------------
capture() { tm capture-pane -p -e -N -t "$session"; }
# One line a cell: ROW COL FG BG CHAR, rows and columns from 0, DOS colours.
cells() { capture | python3 "$root/scripts/screen2html.py" cells -; }
cursor() { tm display-message -p -t "$session" '#{cursor_flag} #{cursor_x} #{cursor_y}'; }
# The memory view is rows 4 to 23 of the screen (3 to 22 from 0).
has_text() { tm capture-pane -p -t "$session" | grep -qF -- "$1"; }
view_has_fg() { cells | awk -v c="$1" '$1 >= 3 && $1 <= 22 && $3 == c { f = 1 } END { exit !f }'; }
view_has_bg() { cells | awk -v c="$1" '$1 >= 3 && $1 <= 22 && $4 == c { f = 1 } END { exit !f }'; }
cell_bg_is() { cells | awk -v r="$1" -v c="$2" -v b="$3" '$1 == r && $2 == c { f = ($4 == b) } END { exit !f }'; }
cell_is() { cells | awk -v r="$1" -v c="$2" -v ch="$3" '$1 == r && $2 == c { f = ($5 == ch) } END { exit !f }'; }
cursor_at() { [ "$(cursor)" = "1 $1 $2" ]; }
no_diff_colours() { ! view_has_fg 4 && ! view_has_fg 2; }
# The pane's shell notes memkite's exit status in $work/SESSION.status (tmux's own
# pane_dead_status is not always set by the time the pane is dead).
dead() { [ -s "$work/$session.status" ]; }

not_shown() {
  echo "make-pictures: memkite did not show $1; the screen:" >&2
  tm capture-pane -p -t "$session" >&2 || true
  exit 1
}

# wait_for WHAT COMMAND...: polls the screen until COMMAND succeeds.
wait_for() {
  local what=$1 deadline=$((SECONDS + timeout))
  shift
  until "$@"; do
    if dead || [ $SECONDS -ge $deadline ]; then not_shown "$what"; fi
    sleep 0.05
  done
}

keys() { tm send-keys -t "$session" "$@"; }
# type_text PREFIX TEXT: types TEXT into a text field one key at a time,
# each once the last one shows, upper-cased, behind PREFIX: memkite keeps only
# the last of two keys typed between its polls, as the DOS program did.
type_text() {
  local prefix=$1 text=$2 typed="" i
  for ((i = 0; i < ${#text}; i++)); do
    keys -l "${text:i:1}"
    typed+=${text:i:1}
    wait_for "\"$prefix${typed^^}\"" has_text "$prefix${typed^^}"
  done
}

# snap NAME: keeps the screen and the cursor as they are now.
snap() {
  capture >"$work/$1.txt"
  cursor >"$work/$1.cursor"
}

# start SESSION [VAR=VALUE...]: memkite on the simulated console in a new
# session of $cols x $rows (80x25 unless set), in $work (where a dump would
# go), with the settings given. -y: ESC quits without asking about the locks.
cols=80 rows=25
start() {
  session=$1
  shift
  local cmd
  cmd="env -u MEMKITE_TRACE -u MEMKITE_SIM_FAULTS XDG_DATA_HOME=$(printf '%q' "$work/data")"
  cmd+=" MEMKITE_LINK=sim"
  [ $# -eq 0 ] || cmd+=" $(printf '%q ' "$@")"
  cmd+=" $(printf '%q' "$bin") -y"
  cmd+="; echo \$? >$(printf '%q' "$work/$session.status")"
  tm -f "$work/tmux.conf" new-session -d -s "$session" -c "$work" -x "$cols" -y "$rows" "$cmd"
}

# quit: ESC quits; memkite must end with status 0.
quit() {
  keys Escape
  wait_for "its end after ESC" dead
  local status
  status=$(cat "$work/$session.status")
  [ "$status" = 0 ] || fail "memkite ended with status $status"
}

# --- driving memkite --------------------------------------------------------
start mk

# (1) the first page
# shellcheck disable=SC2016  # the dollar is the screen's own
wait_for "the first page" has_text '$80100130: '
wait_for "the function-key bar" has_text 'F10-SrchNxt'
snap first-page

# (2) a diff: grab, let the demo change its counters for a second, then F2
# until the page shows both risen (red) and fallen (green) bytes.
keys F1
sleep 1
deadline=$((SECONDS + timeout))
until view_has_fg 4 && view_has_fg 2; do
  if dead || [ $SECONDS -ge $deadline ]; then not_shown "red and green cells after F2"; fi
  keys F2
  sleep 0.2
done
snap diff

# (3) the hex editor on a fresh grab: the timer ($80100028, 2 bytes) typed
# over with 63 00, so both show in yellow as edited; the cursor after them.
# One key at a time, each once the screen shows it.
keys F1
wait_for "the page without diff colours after F1" no_diff_colours
keys F8
wait_for "the editor's cursor on the first byte" cell_bg_is 3 13 0
keys Down
wait_for "the editor's cursor on the 2nd row" cell_bg_is 4 13 0
keys Down
wait_for "the editor's cursor on the 3rd row" cell_bg_is 5 13 0
for ((i = 1; i <= 8; i++)); do
  keys Right
  wait_for "the editor's cursor on byte $i of the 3rd row" cell_bg_is 5 $((13 + 3 * i)) 0
done
keys -l 6
wait_for "the high digit 6" cell_is 5 37 6
keys -l 3
wait_for "the cursor on the timer's second byte" cell_bg_is 5 40 0
keys -l 0
sleep 0.3  # the timer's high byte is 01: its high digit 0 shows no change
keys -l 0
wait_for "the cursor after the timer" cell_bg_is 5 43 0
wait_for "the edited bytes in yellow" view_has_fg 14
snap editor
keys Escape
wait_for "the page after leaving the editor" eval '! view_has_bg 0'
keys F1
wait_for "the page without the edits after F1" eval '! view_has_fg 14'

# (4) the search dialog: range start and end taken as offered, text mode,
# part of a pattern typed
keys F9
wait_for "the search dialog" has_text 'Enter search range:'
wait_for "the cursor in the range start" cursor_at 38 10
keys Enter
wait_for "the cursor in the range end" cursor_at 50 10
keys Enter
wait_for "the cursor at the mode prompt" cursor_at 28 12
keys -l t
wait_for "text mode" has_text 'Search for : T'
type_text 'Search for : T ' play
snap search

# (5) the value hunt: an unknown u32 first scan, then increased twice while
# the demo runs; the list then shows the counters, their values moving.
keys Escape
wait_for "the page after cancelling the search" eval '! has_text "Enter search range:"'
keys -l s
wait_for "the hunt screen" has_text 'Value hunt: none yet'
keys -l f
wait_for "the type choice" has_text 'First scan: the type'
keys Enter
wait_for "the operation choice" has_text 'First scan: look for'
keys Enter
wait_for "the first scan done" has_text '524288 candidates'
for n in 2 3; do
  sleep 0.4
  keys -l +
  wait_for "next scan $n" has_text "Undo: $n scans"
done
sleep 0.6
snap hunt

# (6) the map: a new unknown first scan, a second of the demo, changed; the
# map then shows the blocks where memory moves.
keys -l f
wait_for "the type choice" has_text 'First scan: the type'
keys Enter
wait_for "the operation choice" has_text 'First scan: look for'
keys Enter
wait_for "the new first scan done" has_text '524288 candidates'
sleep 1.2  # past a tick of the demo's play time, its second block that moves
keys -l c
wait_for "the changed scan" has_text 'Last scan: changed'
keys -l m
# shellcheck disable=SC2016  # the dollars are the screen's own
wait_for "the map" has_text 'Map of $80000000-$801fffff'
snap map
keys Escape
wait_for "the hunt list after the map" has_text 'Last scan: changed'
keys Escape
wait_for "the page after the hunt" eval '! has_text "Value hunt:"'

# (7) the help overlay, its first page; ESC closes it
keys -l '?'
wait_for "the help overlay" has_text 'KEYS 1/'
snap help
keys Escape
wait_for "the page after the help" eval '! has_text "KEYS 1/"'

# (8) the watch list: the watch file loaded, the last entry (the timer,
# locked) selected, which also clears the load's message with its path
keys -l w
wait_for "the watch list" has_text 'Watch list:'
keys -l o
wait_for "the watch file loaded" has_text '8 entries, 2 locked'
keys End
wait_for "the load's message gone" eval '! has_text "loaded 8"'
sleep 0.5
snap watch
keys Escape
wait_for "the page after the watch list" eval '! has_text "Watch list:"'
quit

# (9) a dump of all RAM, from a second run whose simulated card answers
# slowly (busy for a while after each byte, near the real card's pace), so
# that the progress shows; a third done, ESC cancels it, which leaves no file.
bar_third_done() { cells | awk '$1 == 11 && $5 == "█" { n++ } END { exit !(n >= 20) }'; }
start dump MEMKITE_SIM_FAULTS=busy=200
wait_for "the first page of the second run" has_text 'F10-SrchNxt'
keys -l d
wait_for "the dump dialog" has_text 'Dump START LENGTH FILE'
keys Enter
# shellcheck disable=SC2016  # the dollars are the screen's own
wait_for "the dump under way" has_text 'Dumping $80000000-$801fffff'
wait_for "the dump's bar a third full" bar_third_done
snap dump
keys Escape
wait_for "the page after cancelling the dump" eval '! has_text "Dumping"'
[ ! -e "$work/memkite-ram.bin" ] || fail "the cancelled dump left memkite-ram.bin"
quit

# (10) a wide terminal: the watch file loaded, back on the page, the side
# panel beside it; a few seconds of sparklines.
cols=132 rows=43
start wide
wait_for "the first page of the wide run" has_text 'F10-SrchNxt'
keys -l w
wait_for "the watch list" has_text 'Watch list:'
keys -l o
wait_for "the watch file loaded" has_text '8 entries, 2 locked'
keys Escape
wait_for "the side panel" has_text 'Watch list: 8 entries, 2 locked'
sleep 4
snap panel

# (11) the plot of the position x (the third entry), a few seconds of it
keys -l w
wait_for "the watch list" has_text 'Watch list: 8 entries'
keys Home Down Down
sleep 0.3
keys -l p
wait_for "the plot" has_text 'Plot of $80100018 x (u16)'
sleep 5
snap plot
keys Escape
keys Escape
quit

# --- shooting ---------------------------------------------------------------
size=$(python3 "$root/scripts/screen2html.py" size)
chromium_flags=(--headless --disable-gpu --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1
  --user-data-dir="$work/chromium")
[ "$(id -u)" -ne 0 ] || chromium_flags+=(--no-sandbox)  # Chromium's sandbox refuses root
mkdir -p "$out"
for name in first-page diff editor search hunt map help watch dump panel plot; do
  read -r flag x y <"$work/$name.cursor"
  args=()
  [ "$flag" != 1 ] || args=(--cursor "$x,$y")
  shot_size=$size
  case $name in
    panel | plot)
      args+=(--size 132x43)
      shot_size=$(python3 "$root/scripts/screen2html.py" size --size 132x43)
      ;;
  esac
  python3 "$root/scripts/screen2html.py" html "$work/$name.txt" "${args[@]}" >"$work/$name.html"
  png=$work/screen-$name.png
  chromium "${chromium_flags[@]}" --window-size="$shot_size" --screenshot="$png" "file://$work/$name.html" \
    >"$work/chromium.log" 2>&1 || { cat "$work/chromium.log" >&2; fail "chromium failed on $name"; }
  [ -s "$png" ] || { cat "$work/chromium.log" >&2; fail "chromium wrote no $png"; }
  mv "$png" "$out/screen-$name.png"
  echo "$out/screen-$name.png"
done
