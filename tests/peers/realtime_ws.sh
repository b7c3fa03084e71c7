#!/usr/bin/env bash
# Runs the real `kelpo hub` on loopback and drives its realtime WebSocket with the npm client
# `ws`, writing events into kelpo.db with the sqlite3 shell as a second writer would.
set -euo pipefail
kelpo=$1
node_modules=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/../skip_test.sh
source "$here/../skip_test.sh"
command -v node >/dev/null && command -v sqlite3 >/dev/null || skip_test "needs node and sqlite3"

work=$(mktemp -d)
hub_pid=
cleanup() {
  status=$?
  [[ -n $hub_pid ]] && kill "$hub_pid" 2>/dev/null && wait "$hub_pid" 2>/dev/null
  [[ $status -eq 0 ]] || cat "$work/hub.log"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

: >"$work/hub.log"
"$kelpo" hub --data-dir "$work" --lan-port 0 --no-announce >"$work/hub.log" 2>&1 &
hub_pid=$!
for _ in $(seq 1 100); do
  grep -q "API on " "$work/hub.log" && [[ -s $work/local-token ]] && break
  sleep 0.1
done
address=$(sed -n 's|.*API on http://\([0-9.:]*\)/api/v1.*|\1|p' "$work/hub.log" | head -1)
network_port=$(sed -n 's|.*paired devices connect on [0-9.]*:\([0-9]*\).*|\1|p' "$work/hub.log" | head -1)
[[ -n $address ]] || { cat "$work/hub.log"; echo "hub did not start"; exit 1; }

NODE_PATH=$node_modules node "$here/realtime_ws.cjs" --address "$address" \
  --token "$(tr -d '\n' <"$work/local-token")" --db "$work/kelpo.db" --network-port "$network_port"
