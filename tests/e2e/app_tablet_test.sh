#!/usr/bin/env bash
# A table's tablet and the register's inbox in a real browser: Debian's chromium, driven by the
# npm package puppeteer-core. Two `kelpo --headless` apps on this machine: the first becomes the
# hub through its page (the register), the second joins it through its page with the pairing
# code as a table's tablet (real TLS through its relay). Keeps a screenshot of each step.
# Usage: app_tablet_test.sh <path to kelpo> <node_modules with puppeteer-core> <artifacts dir>
set -uo pipefail

# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"
browser_road_args "$@"

# The hub's app, the tablet and the counter's printer. The tablet's page stays at one address when
# the app starts again (leaving the hub restarts it), as the app window's does.
TABLET_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_register_and_tablet --interface-port "$TABLET_PORT"

NODE_PATH=$NODE_MODULES node "$(dirname "$0")/app_tablet_road.cjs" --url "$URL" --tablet-url "$TABLET_URL" \
  --chromium "$CHROMIUM" --artifacts "$ARTIFACTS" --db "$DATA/kelpo.db" --profile "$WORK/profile" \
  --printer-port "$PRINTER_PORT" --printed "$PRINTED"
ROAD=$?
check_eq "the tablet's road in the browser" 0 "$ROAD"
[[ $ROAD -eq 0 ]] || { echo "the hub app's log:"; tail -n 40 "$WORK/app.out" "$WORK/app.err"; echo "the tablet app's log:"; tail -n 40 "$WORK/tablet.err"; }

stop_apps
finish
