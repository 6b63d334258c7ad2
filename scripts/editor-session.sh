#!/usr/bin/env bash
# A scripted session with the plug-in's editor through its real CLAP entry: clap-show embeds
# the editor in an X11 window on a virtual display of our own, xdotool clicks its tabs and
# buttons, and each page is saved at zoom 1 and 2 as the window shows it.
#
#   scripts/editor-session.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, docs/editor)
set -euo pipefail

build=${1:-build}
out=${2:-docs/editor}
show="$build/tools/clap-show/clap-show"
plugin="$build/zorta/zor-ta.clap"
for f in "$show" "$plugin"; do
  [[ -e $f ]] || { echo "editor-session: $f is missing; build the tree first" >&2; exit 1; }
done
mkdir -p "$out"

# A free display number and a server on it, gone when we are.
display=
for n in $(seq 60 99); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=:$n; break; fi
done
[[ -n $display ]] || { echo "editor-session: no free display" >&2; exit 1; }
Xvfb "$display" -screen 0 2400x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=$display

# shot NAME ZOOM [X,Y]...: opens the editor, clicks each logical point in turn, saves NAME.
shot() {
  local name=$1 zoom=$2
  shift 2
  "$show" --zoom "$zoom" --seconds $((2 + $#)) --shot "$out/$name-${zoom}x.png" "$plugin" >/dev/null &
  local pid=$!
  local win
  win=$(xdotool search --sync --name '^clap-show$' | head -n 1)
  sleep 0.8
  for point in "$@"; do
    local x=${point%,*} y=${point#*,}
    xdotool mousemove --window "$win" $((x * zoom)) $((y * zoom)) click 1
    sleep 0.6
  done
  wait "$pid"
}

# Logical centres of the controls clicked: the operator tabs, the key-scaling tab, the effect
# tabs, the picker and matrix buttons.
op_tab() { echo "259,$((108 + 38 * ($1 - 1)))"; }
for zoom in 1 2; do
  shot op1 $zoom
  for k in 2 3 4 5 6; do shot "op$k" $zoom "$(op_tab "$k")"; done
  shot op1-key-scaling $zoom 852,129
  shot fx1 $zoom 483,475
  shot fx2 $zoom 483,497
  shot fx3 $zoom 483,519
  shot algorithm-picker $zoom 107,291
  shot matrix-page $zoom 1066,27
done
echo "editor-session: pages written to $out"
