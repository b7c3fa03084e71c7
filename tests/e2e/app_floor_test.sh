#!/usr/bin/env bash
# The owner's first day in Spanish in a real browser: Debian's chromium, driven by the npm
# package puppeteer-core, against `kelpo --headless`: setup, the floor and the work areas from
# the back office with a second register window following them, the drawer without a sale, the
# shift from the register's bar and its close, and a second app joined as a table's tablet.
# Keeps the screenshots in the artifacts folder.
# Usage: app_floor_test.sh <path to kelpo> <node_modules with puppeteer-core> <artifacts dir>
set -uo pipefail

# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"
browser_road_args "$@"
start_app

# A table's tablet: the same app in its own data and key folders, without a role yet.
TABLET_OUT="$WORK/tablet.out"
XDG_CONFIG_HOME="$WORK/tablet-config" "$KELPO" --headless --data-dir "$WORK/tablet" --lan-port 0 --no-announce \
  >"$TABLET_OUT" 2>"$WORK/tablet.err" &
TABLET_PID=$!
HUB_PIDS+=("$TABLET_PID")
for _ in $(seq 200); do grep -q '^interface on ' "$TABLET_OUT" 2>/dev/null && break; sleep 0.05; done
TABLET_URL=$(sed -n 's/^interface on //p' "$TABLET_OUT")
[[ -n $TABLET_URL ]] || { echo "FAIL: no tablet interface; its errors:"; cat "$WORK/tablet.err"; exit 1; }

# The printer that opens the drawer: a raw TCP listener on the loopback that keeps every job.
start_loopback_printer

rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
NODE_PATH=$NODE_MODULES node "$(dirname "$0")/app_floor_road.cjs" --url "$URL" --tablet-url "$TABLET_URL" \
  --chromium "$CHROMIUM" --artifacts "$ARTIFACTS" --profile "$WORK/profile" \
  --interface "$(dirname "$0")/../../interface" --printer-port "$PRINTER_PORT" --printed "$PRINTED"
ROAD=$?
check_eq "the owner's first day in Spanish in the browser" 0 "$ROAD"
[[ $ROAD -eq 0 ]] || { echo "the app's log:"; tail -n 40 "$WORK/app.out" "$WORK/app.err"; }

for pid in "$TABLET_PID" "$APP_PID"; do
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  check_eq "the app stops on SIGTERM" 0 "$status"
  # What the app said on its way out explains a failed stop.
  if ((status != 0)); then
    if [[ $pid == "$TABLET_PID" ]]; then tail -n 60 "$WORK/tablet.err"; else tail -n 60 "$WORK/app.err"; fi
  fi
done
HUB_PIDS=("$PRINTER_PID")
finish
