#!/usr/bin/env bash
# Captures real terminals' replies and key sequences into corpus/, under a
# virtual display of its own (Xvfb):
#   term/fuzz/capture.sh
# Needs these Debian packages (root: apt-get install --no-install-recommends ...):
#   xvfb x11-utils xterm kitty tmux xdotool gcc fonts-dejavu-core libgl1-mesa-dri libglx-mesa0
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cap=${TMPDIR:-/tmp}/mn-capture
out=$here/corpus

# The queries, by name, as the bytes sent.
query() {
  case $1 in
    graphics) printf '\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\' ;;
    da1) printf '\033[c' ;;
    da2) printf '\033[>c' ;;
    winpx) printf '\033[14t' ;;
    cellpx) printf '\033[16t' ;;
    cells) printf '\033[18t' ;;
    sixelgeom) printf '\033[?2;1;0S' ;;
    detect) query graphics; query da1 ;;
  esac
}
queries="graphics da1 da2 winpx cellpx cells sixelgeom detect"

# Inside the terminal: one query, its reply into a file.
if [ "${1:-}" = one ]; then
  exec "$cap" "$3" 2000 600 "$(query "$2")"
fi
if [ "${1:-}" = one-raw ]; then  # the query as bytes
  exec "$cap" "$3" 2000 600 "$2"
fi

if [ $# -ne 0 ]; then
  echo "usage: term/fuzz/capture.sh (no arguments: it writes into $out)" >&2
  exit 2
fi
missing=()
for c in Xvfb xdpyinfo xterm kitty tmux xdotool gcc tput; do
  command -v "$c" >/dev/null 2>&1 || missing+=("$c")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "capture.sh: not found: ${missing[*]} (the packages are named at the top of $0)" >&2
  exit 1
fi

gcc -O1 -o "$cap" "$here/capture.c"
work=$(mktemp -d)
XVFB_PID=
trap '[ -z "$XVFB_PID" ] || kill "$XVFB_PID"; tmux -L mncap kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# A virtual display on a free display number: Xvfb writes the number it took
# into the pipe once it listens. (It runs as a child of this script, so the
# waits below name the terminal they wait for.)
mkfifo "$work/displayfd"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
XVFB_PID=$!
read -r display <"$work/displayfd" || true
if [ -z "${display:-}" ]; then
  echo "capture.sh: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
kittyconf=$(mktemp -d -p "$work")

# run TERMINAL COMMAND...: the command in a fresh window of that terminal.
run() {
  local t=$1; shift
  case $t in
    xterm-vt340) xterm -ti vt340 -fa 'DejaVu Sans Mono' -fs 11 -geometry 100x40+0+0 -title MNCAP -e "$@" ;;
    xterm-winops) xterm -ti vt340 -xrm 'XTerm*allowWindowOps: true' -fa 'DejaVu Sans Mono' -fs 11 -geometry 100x40+0+0 -title MNCAP -e "$@" ;;
    xterm) xterm -fa 'DejaVu Sans Mono' -fs 11 -geometry 100x40+0+0 -title MNCAP -e "$@" ;;
    kitty) KITTY_CONFIG_DIRECTORY=$kittyconf kitty --title MNCAP -o linux_display_server=x11 -o clear_all_shortcuts=yes "$@" ;;
    tmux)
      tmux -L mncap new-session -d -x 80 -y 25 "$(printf '%q ' "$@")"
      while tmux -L mncap has-session 2>/dev/null; do sleep 0.2; done ;;
  esac
}

keep() {  # keep FILE NAME: into the corpus when something came
  if [ -s "$1" ]; then cp "$1" "$out/$2"; echo "$2: $(od -An -c "$1" | tr -s ' \n' ' ')"
  else echo "$2: no reply"; fi
}

for t in xterm-vt340 xterm kitty tmux; do
  for q in $queries; do
    run "$t" "$here/capture.sh" one "$q" "$work/$t-$q"
    keep "$work/$t-$q" "$t-$q"
  done
done
# xterm answers the window reports only when window operations are allowed.
for q in winpx cellpx cells; do
  run xterm-winops "$here/capture.sh" one "$q" "$work/xterm-winops-$q"
  keep "$work/xterm-winops-$q" "xterm-winops-$q"
done

# xterm as a VT340 switched to 8-bit controls (ESC SP G): its replies, and its
# title report (a title with UTF-8, which it reports in the 7-bit form).
eight=$(printf '\033 G')
run xterm-vt340 "$here/capture.sh" one-raw "$eight$(query da1)" "$work/8bit-da1"
keep "$work/8bit-da1" xterm-vt340-8bit-da1
run xterm-vt340 "$here/capture.sh" one-raw "$eight$(query da2)$(query da1)" "$work/8bit-detect"
keep "$work/8bit-detect" xterm-vt340-8bit-detect
run xterm-vt340 "$here/capture.sh" one-raw "$eight$(query cellpx)$(query sixelgeom)$(query da1)" "$work/8bit-more"
keep "$work/8bit-more" xterm-vt340-8bit-cellpx-sixelgeom-da1
LANG=C.UTF-8 xterm -u8 -T 'Fenster ü' -xrm 'XTerm*allowWindowOps: true' -xrm 'XTerm*utf8Title: true' \
  -fa 'DejaVu Sans Mono' -fs 11 -e "$here/capture.sh" one-raw "$(printf '\033[21t')" "$work/title"
keep "$work/title" xterm-title-utf8
LANG=C.UTF-8 xterm -u8 -ti vt340 -T 'Fenster Ü' -xrm 'XTerm*allowWindowOps: true' -xrm 'XTerm*utf8Title: true' \
  -fa 'DejaVu Sans Mono' -fs 11 -e "$here/capture.sh" one-raw "$(printf "$eight"'\033[21t')" "$work/title8"
keep "$work/title8" xterm-vt340-8bit-title-utf8

# Typed or clicked into a window after a setup: keys with 8-bit controls,
# mouse clicks with X10 and SGR reports (mode 1000, and 1006).
# typed NAME TERMINAL SETUP ACTION...
typed() {
  local name=$1 t=$2 setup=$3; shift 3
  local f=$work/$name
  run "$t" "$cap" "$f" 10000 1500 "$(printf "$setup")" &
  local terminal=$!
  while [ ! -e "$f.ready" ]; do sleep 0.1; done
  sleep 0.3
  local w; w=$(xdotool search --name MNCAP | head -1)
  xdotool windowfocus --sync "$w"
  "$@" "$w"
  wait "$terminal"
  keep "$f" "$name"
}
keys8() { for k in Up Left F1 F5 Home End Delete; do xdotool key "$k"; sleep 0.05; done; }
click() { xdotool mousemove --window "$1" 620 100 click 1; }
typed xterm-vt340-8bit-keys xterm-vt340 "$eight" keys8
typed xterm-mouse-x10 xterm '\033[?1000h' click
typed xterm-mouse-sgr xterm '\033[?1000h\033[?1006h' click
typed xterm-vt340-8bit-mouse-x10 xterm-vt340 "$eight"'\033[?1000h' click

# Keys of terminals not run here, from their terminfo entries (ncurses-term):
# the Linux console's F1-F5, keypad 5, F11, F13; rxvt's keys with Shift and Ctrl.
for k in kf1 kf2 kf3 kf4 kf5 kb2 kf11 kf13; do tput -T linux "$k"; done >"$out/linux-keys-terminfo"
{ for k in kEND kHOM kDC kPRV kNXT kLFT kRIT kel kf23 kf43 kcbt kb2 kent ka1; do tput -T rxvt "$k"; done
  tput -T rxvt-unicode kIC; } >"$out/rxvt-keys-terminfo"

# Key groups, as xdotool key names; tmux gets its own names.
declare -A keys=(
  [arrows]="Up Down Right Left"
  [fkeys]="F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12"
  [nav]="Home End Prior Next Delete Insert"
  [shift]="shift+Up shift+Left shift+Home shift+End shift+Prior shift+Delete shift+F1 shift+F5 shift+F12"
  [ctrl]="ctrl+Up ctrl+Right ctrl+Home ctrl+End ctrl+Next ctrl+Delete ctrl+F1 ctrl+F4 ctrl+F12"
  [ctrlshift]="ctrl+shift+Down ctrl+shift+F2 alt+Left"
  [misc]="Escape Return BackSpace Tab"
)
declare -A tmuxkeys=(
  [arrows]="Up Down Right Left"
  [fkeys]="F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12"
  [nav]="Home End PPage NPage DC IC"
  [shift]="S-Up S-Left S-Home S-End S-PPage S-DC S-F1 S-F5 S-F12"
  [ctrl]="C-Up C-Right C-Home C-End C-NPage C-DC C-F1 C-F4 C-F12"
  [ctrlshift]="C-S-Down C-S-F2 M-Left"
  [misc]="Escape Enter BSpace Tab"
)
text='aZ1 äöü€'

for t in xterm kitty; do
  for g in "${!keys[@]}" text; do
    f=$work/$t-keys-$g
    run "$t" "$cap" "$f" 10000 1500 &
    terminal=$!
    while [ ! -e "$f.ready" ]; do sleep 0.1; done
    xdotool windowfocus --sync "$(xdotool search --name MNCAP | head -1)"
    if [ "$g" = text ]; then xdotool type --delay 50 "$text"
    else for k in ${keys[$g]}; do xdotool key "$k"; sleep 0.05; done; fi
    wait "$terminal"
    keep "$f" "$t-keys-$g"
  done
done

for g in "${!tmuxkeys[@]}" text; do
  f=$work/tmux-keys-$g
  run tmux "$cap" "$f" 10000 1500 &
  terminal=$!
  while [ ! -e "$f.ready" ]; do sleep 0.1; done
  if [ "$g" = text ]; then tmux -L mncap send-keys -l "$text"
  else for k in ${tmuxkeys[$g]}; do tmux -L mncap send-keys "$k"; done; fi
  wait "$terminal"
  keep "$f" "tmux-keys-$g"
done
