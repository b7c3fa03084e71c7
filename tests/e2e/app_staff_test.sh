#!/usr/bin/env bash
# The register as staff use it through a service, in a real browser: Debian's chromium driven by
# puppeteer-core against `kelpo --headless`, which keeps the interface's port from its first start,
# so that the app can be killed and started again under the open pages. Keeps a screenshot of each step at the three
# screen sizes in the artifacts folder.
# Usage: app_staff_test.sh <path to kelpo> <node_modules with puppeteer-core> <artifacts dir>
set -uo pipefail

# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"
browser_road_args "$@"

export XDG_CONFIG_HOME="$WORK/config"
# Starts the app, which chooses the interface's port and keeps it; sets APP_PID and URL.
start_staff_app() {
  "$KELPO" --headless --data-dir "$DATA" --lan-port 0 --no-announce >"$WORK/app.out" 2>"$WORK/app.err" &
  APP_PID=$!
  HUB_PIDS+=("$APP_PID")
  for _ in $(seq 200); do grep -q '^interface on ' "$WORK/app.out" 2>/dev/null && break; sleep 0.05; done
  URL=$(sed -n 's/^interface on //p' "$WORK/app.out")
  [[ -n $URL ]] || { echo "FAIL: no interface address; the app's errors:"; cat "$WORK/app.err"; exit 1; }
}
start_staff_app

# The counter's printer: a raw TCP listener on the loopback that keeps every job it is sent.
start_loopback_printer

rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
NODE_PATH=$NODE_MODULES node "$(dirname "$0")/app_staff_road.cjs" --url "$URL" \
  --chromium "$CHROMIUM" --artifacts "$ARTIFACTS" --db "$DATA/kelpo.db" --profile "$WORK/profile" \
  --printer-port "$PRINTER_PORT" --printed "$PRINTED" \
  --kelpo "$KELPO" --data "$DATA" --app-pid "$APP_PID" --app-log "$WORK/app2.out" \
  --pid-file "$WORK/app.pid"
ROAD=$?
check_eq "the road in the browser" 0 "$ROAD"
[[ $ROAD -eq 0 ]] || { echo "the app's log:"; tail -n 40 "$WORK/app.out" "$WORK/app.err"; }
# The road killed the first app and started the second itself; it left the second's pid.
if [[ -s $WORK/app.pid ]]; then
  SECOND=$(cat "$WORK/app.pid")
  kill -TERM "$SECOND" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$SECOND" 2>/dev/null || break; sleep 0.1; done
fi
finish
