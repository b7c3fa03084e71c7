#!/usr/bin/env bash
# The register and a table's tablet fitted to a Mexican restaurant's service in a real browser, in
# Spanish at 1024×768, 1280×800 and 390×844: the cash chips, touch screens, the payment of nine
# items, dates and signs, the words, the narrow layouts, and the tablet without the hub. Debian's
# chromium, driven by the npm package puppeteer-core; two `kelpo --headless` apps: the first
# becomes the hub through its page, the second joins it as a table's tablet. Keeps a screenshot
# of each step in the artifacts folder.
# Usage: app_fit_test.sh <path to kelpo> <node_modules with puppeteer-core> <artifacts dir>
set -uo pipefail

# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"
browser_road_args "$@"

# The hub's app, the tablet (a second app without a role yet) and the counter's printer.
start_register_and_tablet

NODE_PATH=$NODE_MODULES node "$(dirname "$0")/app_fit_road.cjs" --url "$URL" --tablet-url "$TABLET_URL" \
  --chromium "$CHROMIUM" --artifacts "$ARTIFACTS" --profile "$WORK/profile" --printer-port "$PRINTER_PORT" --printed "$PRINTED"
ROAD=$?
check_eq "the fitted service's road in the browser" 0 "$ROAD"
[[ $ROAD -eq 0 ]] || { echo "the hub app's log:"; tail -n 40 "$WORK/app.out" "$WORK/app.err"; echo "the tablet app's log:"; tail -n 40 "$WORK/tablet.err"; }

stop_apps
finish
