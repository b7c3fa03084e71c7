#!/usr/bin/env bash
# A table's 4-line order rung up by taps in a real browser, in Spanish at three screen sizes and once in English:
# Debian's chromium, driven by the npm package puppeteer-core, against `kelpo --headless`, with
# the kitchen's printer a loopback listener. Keeps the screenshots in the artifacts folder.
# Usage: app_order_taps_test.sh <path to kelpo> <node_modules with puppeteer-core> <artifacts dir>
set -uo pipefail

# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"
browser_road_args "$@"
start_app

# The kitchen's printer: a raw TCP listener on the loopback that keeps every job it is sent.
start_loopback_printer

rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
NODE_PATH=$NODE_MODULES node "$(dirname "$0")/app_order_taps_road.cjs" --url "$URL" \
  --chromium "$CHROMIUM" --artifacts "$ARTIFACTS" --db "$DATA/kelpo.db" --profile "$WORK/profile" \
  --printer-port "$PRINTER_PORT" --printed "$PRINTED"
ROAD=$?
check_eq "the 4-line order by taps in the browser" 0 "$ROAD"
[[ $ROAD -eq 0 ]] || { echo "the app's log:"; tail -n 40 "$WORK/app.out" "$WORK/app.err"; }

kill -TERM "$APP_PID"
wait "$APP_PID"
check_eq "the app stops on SIGTERM" 0 "$?"
HUB_PIDS=("$PRINTER_PID")
finish
