#!/usr/bin/env bash
# The register's final questions answered with Enter, a void refused for want of the kitchen's
# answer and the floor's unsent tickets, in a real browser in Spanish: Debian's chromium, driven
# by the npm package puppeteer-core, against `kelpo --headless`. Keeps the screenshots in the
# artifacts folder.
# Usage: app_questions_test.sh <path to kelpo> <node_modules with puppeteer-core> <artifacts dir>
set -uo pipefail

# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"
browser_road_args "$@"
start_app

# A kitchen printer that answers, for the send that prints again after one that did not.
start_loopback_printer

rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
NODE_PATH=$NODE_MODULES node "$(dirname "$0")/app_questions_road.cjs" --url "$URL" \
  --chromium "$CHROMIUM" --artifacts "$ARTIFACTS" --db "$DATA/kelpo.db" --profile "$WORK/profile" \
  --printer-port "$PRINTER_PORT"
ROAD=$?
check_eq "the final questions in the browser" 0 "$ROAD"
[[ $ROAD -eq 0 ]] || { echo "the app's log:"; tail -n 40 "$WORK/app.out" "$WORK/app.err"; }

kill -TERM "$APP_PID"
wait "$APP_PID"
check_eq "the app stops on SIGTERM" 0 "$?"
HUB_PIDS=("$PRINTER_PID")
finish
