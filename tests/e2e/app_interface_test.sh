#!/usr/bin/env bash
# The interface's road in a real browser: Debian's chromium, driven by the npm package
# puppeteer-core, against `kelpo --headless` (which becomes the hub through the page). Keeps a
# screenshot of each step in the artifacts folder.
# Usage: app_interface_test.sh <path to kelpo> <node_modules with puppeteer-core> <artifacts dir>
set -uo pipefail

# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"
browser_road_args "$@"

start_app

# The counter's printer: a raw TCP listener on the loopback that keeps every job it is sent.
start_loopback_printer

rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
NODE_PATH=$NODE_MODULES node "$(dirname "$0")/app_interface_road.cjs" --url "$URL" \
  --chromium "$CHROMIUM" --artifacts "$ARTIFACTS" --db "$DATA/kelpo.db" \
  --source "$(dirname "$0")/../../interface/index.html" --profile "$WORK/profile" \
  --printer-port "$PRINTER_PORT" --printed "$PRINTED"
ROAD=$?
check_eq "the road in the browser" 0 "$ROAD"
[[ $ROAD -eq 0 ]] || { echo "the app's log:"; tail -n 40 "$WORK/app.out" "$WORK/app.err"; }

kill -TERM "$APP_PID"
wait "$APP_PID"
check_eq "the app stops on SIGTERM" 0 "$?"
HUB_PIDS=("$PRINTER_PID")
finish
