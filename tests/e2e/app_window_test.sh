#!/usr/bin/env bash
# The native window under a virtual X display (Xvfb, 1600×1000), captured from the moment the app
# starts. First with the page's scripts off (KELPO_WINDOW_SCRIPTS=off), so the entry page stays
# as it first paints: the window opens centred at 1280×800, shows nothing but the brand colour
# (e8452c) until the page paints, then the splash. Then as it runs: the first-start screen, which
# the page puts up only once the bridge has answered its `get_device`; a click on "This PC is the
# main POS" sends `become_hub` through the page's bridge, the role record turns to hub and, on the
# answer, the page moves on. Every process the app started blocks neither SIGINT nor SIGTERM,
# and none is left once the display has closed. Screenshots, and what the app printed at each
# start, stay in the artifacts folder.
# Usage: app_window_test.sh <path to kelpo> <artifacts dir>
set -uo pipefail

KELPO=${1:?usage: app_window_test.sh <kelpo binary> <artifacts dir>}
ARTIFACTS=${2:?usage: app_window_test.sh <kelpo binary> <artifacts dir>}
# shellcheck source=SCRIPTDIR/../skip_test.sh
source "$(dirname "$0")/../skip_test.sh"
for tool in xvfb-run xwd xdotool python3; do
  command -v "$tool" >/dev/null || skip_test "needs $tool"
done
# The processes carrying `mark` in their environment, one "pid name" a line.
marked_processes() {  # mark
  local environ pid
  while read -r environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
  done < <(grep -lzxF "KELPO_APP_RUN=$1" /proc/[0-9]*/environ 2>/dev/null)
}
if [[ -z ${KELPO_UNDER_XVFB:-} ]]; then
  unset WAYLAND_DISPLAY
  # Every process the app starts inherits this mark, wherever it ends up (a bus started for the
  # toolkit leaves the app's tree): once the display has closed, none may be left.
  MARK="app-window-$$-$RANDOM$RANDOM"
  xvfb-run -a -s "-screen 0 1600x1000x24 -br -nolisten tcp" \
    env KELPO_UNDER_XVFB=1 KELPO_WINDOW_MARK="$MARK" "$0" "$@"
  status=$?
  ((status == 77)) && exit 77
  for _ in $(seq 300); do
    LEFT=$(marked_processes "$MARK")
    [[ -z $LEFT ]] && break
    sleep 0.1
  done
  if [[ -n $LEFT ]]; then
    echo "FAIL: processes of the app still running after the display closed:"
    while read -r pid _; do
      echo "  $(ps -o pid=,ppid=,args= -p "$pid" | cut -c1-160)"
      grep SigBlk "/proc/$pid/status"
      kill -KILL "$pid" 2>/dev/null
    done <<<"$LEFT"
    exit 1
  fi
  echo "ok: no process of the app's is left once the display closed"
  exit "$status"
fi
APP_MARK=${KELPO_WINDOW_MARK:?}
unset KELPO_WINDOW_MARK
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

# No accessibility bus on a virtual display; GTK would only warn about it.
export XDG_CONFIG_HOME="$WORK/config" NO_AT_BRIDGE=1
# An abort inside the toolkit or the web engine prints where it happened.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_abort=1"
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/app_window_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
SHOT=(python3 "$(dirname "$0")/app_window_shot.py")
# Where a 1280×800 window centred on the 1600×1000 screen lies.
AREA=160,100,1280,800
rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS/first-paint" "$ARTIFACTS/running"

start_app() {  # artifacts folder, [environment assignments]: starts the app, APP_PID
  OUT="$WORK/app.out"
  APP_ARTIFACTS=$1
  shift
  env "$@" KELPO_APP_RUN="$APP_MARK" "$KELPO" --data-dir "$DATA" --lan-port 0 --no-announce \
    >"$OUT" 2>"$WORK/app.err" &
  APP_PID=$!
  HUB_PIDS+=("$APP_PID")
}
stop_app() {  # what
  kill -TERM "$APP_PID"
  wait "$APP_PID"
  local status=$?
  check_eq "$1" 0 "$status"
  cp "$OUT" "$WORK/app.err" "$APP_ARTIFACTS/"
  # What the app said on its way out explains a failed stop.
  ((status == 0)) || tail -n 40 "$WORK/app.out" "$WORK/app.err" >&2
  HUB_PIDS=()
}
# The processes the app started, other than the app, whose signal mask blocks SIGINT or
# SIGTERM: "name SigBlk" a line.
blocking_children() {
  local pid name blocked
  while read -r pid name; do
    [[ $pid == "$APP_PID" ]] && continue
    blocked=$(awk '/^SigBlk:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    [[ -n $blocked ]] && (((16#$blocked & 0x4002) != 0)) && echo "$name $blocked"
  done < <(marked_processes "$APP_MARK")
}
window_geometry() {
  local window=""
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --name '^kelpo$' 2>/dev/null | head -n 1)
    [[ -n $window ]] && break
    sleep 0.05
  done
  [[ -n $window ]] || { echo "no window"; return; }
  eval "$(xdotool getwindowgeometry --shell "$window")"
  echo "${WIDTH}x${HEIGHT}+${X}+${Y}"
}

# --- the first paint
start_app "$ARTIFACTS/first-paint" KELPO_WINDOW_SCRIPTS=off
REPORT=$("${SHOT[@]}" watch "$AREA" "$ARTIFACTS/first-paint" splash)
if grep -q '^interface on ' "$OUT" && ! grep -q 'no native window' "$OUT"; then
  skip_test "this kelpo was built without the native window"
fi
echo "captures: $REPORT"
check_eq "no address for a browser when the window opens" 0 "$(grep -c 'interface on ' "$OUT")"
check_eq "the window is 1280×800 centred on the 1600×1000 screen" "1280x800+160+100" \
  "$(window_geometry)"
check_eq "nothing but the brand colour shows before the page paints" "[]" \
  "$(member "$REPORT" 'j["corners_before_start"]')"
LOOKS=$(member "$REPORT" 'j["looks"]')
check_eq "the window comes up in the brand colour, then shows the splash" 1 \
  "$(grep -cE '^\["none",("brand",)?"splash"\]$' <<<"$LOOKS")"
stop_app "the app stops on SIGTERM with its window open"

# --- the page running: its commands through the bridge
start_app "$ARTIFACTS/running"
REPORT=$("${SHOT[@]}" watch "$AREA" "$ARTIFACTS/running" started)
echo "captures: $REPORT"
check_eq "nothing but the brand colour shows before the page starts" "[]" \
  "$(member "$REPORT" 'j["corners_before_start"]')"
check_eq "the page starts" 1 "$(grep -cE '"started"\]$' <<<"$(member "$REPORT" 'j["looks"]')")"
# An app that never showed its page says why on its way out.
grep -qE '"started"\]$' <<<"$(member "$REPORT" 'j["looks"]')" || tail -n 40 "$WORK/app.out" "$WORK/app.err" >&2
# The web engine's processes run by now; each started with the stop signals unblocked, so a
# SIGTERM ends it. (One that inherited the app's blocked mask outlived every stop.)
check_eq "the app started its web engine's processes" yes \
  "$(pgrep -P "$APP_PID" >/dev/null && echo yes || echo no)"
check_eq "no process the app started blocks SIGINT or SIGTERM" "" "$(blocking_children)"
# The first-start screen, not the failure card, so get_device was answered "unset".
BUTTON=$("${SHOT[@]}" button "$ARTIFACTS/running/started.png")
check_eq "the first-start screen with its main POS choice" 1 "$(grep -cE '^[0-9]+ [0-9]+$' <<<"$BUTTON")"
if [[ -n $BUTTON ]]; then
  read -r BX BY <<<"$BUTTON"
  # The page hears the pointer arrive before the press, as from a hand.
  xdotool mousemove $((160 + BX)) $((100 + BY))
  sleep 0.3
  xdotool click 1
fi
for _ in $(seq 400); do
  grep -q '"hub"' "$DATA/device.json" 2>/dev/null && break
  sleep 0.05
done
check_eq "the page's become_hub made this PC the hub" $'{\n  "role": "hub"\n}' \
  "$(cat "$DATA/device.json" 2>/dev/null)"
MOVED=no
for _ in $(seq 200); do
  "${SHOT[@]}" shot "$AREA" "$WORK/now.png" >/dev/null
  MOVED=$("${SHOT[@]}" moved-on "$WORK/now.png")
  [[ $MOVED == yes ]] && break
  sleep 0.05
done
cp "$WORK/now.png" "$ARTIFACTS/running/after-become-hub.png"
check_eq "the answer reached the page, which moved on" yes "$MOVED"
check_eq "the page reported no error" "" "$(grep 'ui \[' "$OUT")"
stop_app "the app stops on SIGTERM"
finish
