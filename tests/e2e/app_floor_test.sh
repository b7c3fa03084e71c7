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

# The hub's app, a table's tablet (a second app without a role yet) and the printer that opens
# the drawer.
start_register_and_tablet

NODE_PATH=$NODE_MODULES node "$(dirname "$0")/app_floor_road.cjs" --url "$URL" --tablet-url "$TABLET_URL" \
  --chromium "$CHROMIUM" --artifacts "$ARTIFACTS" --profile "$WORK/profile" \
  --interface "$(dirname "$0")/../../interface" --printer-port "$PRINTER_PORT" --printed "$PRINTED"
ROAD=$?
check_eq "the owner's first day in Spanish in the browser" 0 "$ROAD"
[[ $ROAD -eq 0 ]] || { echo "the app's log:"; tail -n 40 "$WORK/app.out" "$WORK/app.err"; }

stop_apps
finish
