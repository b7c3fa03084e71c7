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

start_app

# The tablet: the same app in its own data and key folders, without a role yet. Its page stays at
# one address when the app starts again (leaving the hub restarts it), as the app window's does.
TABLET_OUT="$WORK/tablet.out"
TABLET_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
XDG_CONFIG_HOME="$WORK/tablet-config" "$KELPO" --headless --data-dir "$WORK/tablet" --lan-port 0 --no-announce \
  --interface-port "$TABLET_PORT" >"$TABLET_OUT" 2>"$WORK/tablet.err" &
TABLET_PID=$!
HUB_PIDS+=("$TABLET_PID")
for _ in $(seq 200); do grep -q '^interface on ' "$TABLET_OUT" 2>/dev/null && break; sleep 0.05; done
TABLET_URL=$(sed -n 's/^interface on //p' "$TABLET_OUT")
[[ -n $TABLET_URL ]] || { echo "FAIL: no tablet interface; its errors:"; cat "$WORK/tablet.err"; exit 1; }

# The counter's printer: a raw TCP listener on the loopback that keeps every job it is sent.
start_loopback_printer

rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
NODE_PATH=$NODE_MODULES node "$(dirname "$0")/app_tablet_road.cjs" --url "$URL" --tablet-url "$TABLET_URL" \
  --chromium "$CHROMIUM" --artifacts "$ARTIFACTS" --db "$DATA/kelpo.db" --profile "$WORK/profile" \
  --printer-port "$PRINTER_PORT" --printed "$PRINTED"
ROAD=$?
check_eq "the tablet's road in the browser" 0 "$ROAD"
[[ $ROAD -eq 0 ]] || { echo "the hub app's log:"; tail -n 40 "$WORK/app.out" "$WORK/app.err"; echo "the tablet app's log:"; tail -n 40 "$WORK/tablet.err"; }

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
