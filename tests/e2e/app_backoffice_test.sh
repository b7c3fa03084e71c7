#!/usr/bin/env bash
# The back office's road in a real browser: Debian's chromium, driven by the npm package
# puppeteer-core, against `kelpo --headless` (which becomes the hub through the page). Keeps a
# screenshot of each step and the downloaded CSV in the artifacts folder.
# Usage: app_backoffice_test.sh <path to kelpo> <node_modules with puppeteer-core> <artifacts dir>
set -uo pipefail

KELPO=${1:?usage: app_backoffice_test.sh <kelpo binary> <node_modules> <artifacts dir>}
NODE_MODULES=${2:?usage: app_backoffice_test.sh <kelpo binary> <node_modules> <artifacts dir>}
ARTIFACTS=${3:?usage: app_backoffice_test.sh <kelpo binary> <node_modules> <artifacts dir>}
CHROMIUM=$(command -v chromium || true)
[[ -n $CHROMIUM ]] && command -v node >/dev/null && command -v sqlite3 >/dev/null &&
  [[ -d $NODE_MODULES/puppeteer-core ]] ||
  { echo "skipped: needs chromium, node, sqlite3 and the puppeteer-core package"; exit 77; }
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

start_app

rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
NODE_PATH=$NODE_MODULES node "$(dirname "$0")/app_backoffice_road.cjs" --url "$URL" \
  --chromium "$CHROMIUM" --artifacts "$ARTIFACTS" --db "$DATA/kelpo.db" \
  --profile "$WORK/profile" --work "$WORK"
ROAD=$?
check_eq "the back office's road in the browser" 0 "$ROAD"
[[ $ROAD -eq 0 ]] || { echo "the app's log:"; tail -n 40 "$WORK/app.err"; }

kill -TERM "$APP_PID"
wait "$APP_PID"
check_eq "the app stops on SIGTERM" 0 "$?"
HUB_PIDS=()
finish
