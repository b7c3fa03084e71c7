#!/usr/bin/env bash
# Peer check: the running hub's /openapi.json is valid OpenAPI 3.1 for a third-party validator.
# Usage: openapi_validator_test.sh <path to kelpo> <repository root>
set -uo pipefail

KELPO=${1:?usage: openapi_validator_test.sh <kelpo binary> <repository root>}
ROOT=${2:?usage: openapi_validator_test.sh <kelpo binary> <repository root>}
WORK=$(mktemp -d)
HUB_PID=""
cleanup() {
  [[ -n "$HUB_PID" ]] && kill -TERM "$HUB_PID" 2>/dev/null && wait "$HUB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

"$ROOT/scripts/install-peers" || { echo "FAIL: the validator could not be installed"; exit 1; }

"$KELPO" hub --data-dir "$WORK/data" --lan-port 0 >"$WORK/hub.log" 2>&1 &
HUB_PID=$!
for _ in $(seq 1 100); do
  grep -q "API on " "$WORK/hub.log" && break
  kill -0 "$HUB_PID" 2>/dev/null || break
  sleep 0.1
done
LOCAL=$(grep -o 'API on http://127\.0\.0\.1:[0-9]*/api/v1' "$WORK/hub.log" | grep -o '127\.0\.0\.1:[0-9]*')
[[ -n "$LOCAL" ]] || { cat "$WORK/hub.log"; echo "FAIL: hub did not start"; exit 1; }

curl -sS -f -o "$WORK/openapi.json" "http://$LOCAL/api/v1/openapi.json" ||
  { echo "FAIL: no API document"; exit 1; }
node "$(dirname "$0")/validate_openapi.mjs" "$ROOT/.peers" "$WORK/openapi.json"
