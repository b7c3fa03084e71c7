#!/usr/bin/env bash
# The back office's road in a real browser: Debian's chromium, driven by the npm package
# puppeteer-core, against `kelpo --headless` (which becomes the hub through the page). Keeps a
# screenshot of each step and the downloaded CSV in the artifacts folder. The road ends with a
# restore, for which the app replaces itself (same process, a new interface address): the road
# reads the new address from the app's output and goes on there.
# Usage: app_backoffice_test.sh <path to kelpo> <node_modules with puppeteer-core> <artifacts dir>
set -uo pipefail

# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"
browser_road_args "$@"

# The online service's address is a closed loopback port: the plugin's connect screen must say
# that the service cannot be reached (and nothing here waits on the real service).
export KELPO_ONLINE_URL=https://127.0.0.1:9
start_app

# A receipt printer for the test page: a raw TCP listener on the loopback that keeps every job.
start_loopback_printer

rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
NODE_PATH=$NODE_MODULES node "$(dirname "$0")/app_backoffice_road.cjs" --url "$URL" \
  --chromium "$CHROMIUM" --artifacts "$ARTIFACTS" --db "$DATA/kelpo.db" \
  --profile "$WORK/profile" --work "$WORK" --out "$WORK/app.out" \
  --printer-port "$PRINTER_PORT" --printed "$PRINTED"
ROAD=$?
check_eq "the back office's road in the browser" 0 "$ROAD"
[[ $ROAD -eq 0 ]] || { echo "the app's log:"; tail -n 40 "$WORK/app.out" "$WORK/app.err"; }

kill -TERM "$APP_PID"
wait "$APP_PID"
check_eq "the app stops on SIGTERM" 0 "$?"
HUB_PIDS=("$PRINTER_PID")
finish
