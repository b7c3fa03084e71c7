#!/usr/bin/env bash
# Peer check: the running hub's /openapi.json is valid OpenAPI 3.1 for a third-party validator.
# Usage: openapi_validator_test.sh <path to kelpo> <repository root>
set -uo pipefail

KELPO=${1:?usage: openapi_validator_test.sh <kelpo binary> <repository root>}
ROOT=${2:?usage: openapi_validator_test.sh <kelpo binary> <repository root>}
# shellcheck source=SCRIPTDIR/../e2e/hub_lib.sh
source "$(dirname "$0")/../e2e/hub_lib.sh"

"$ROOT/scripts/install-peers" || { echo "FAIL: the validator could not be installed"; exit 1; }

start_hub

curl -sS -f -o "$WORK/openapi.json" "http://$LOCAL/api/v1/openapi.json" ||
  { echo "FAIL: no API document"; exit 1; }
# The validator prints its own "ok:" or "FAIL:" line.
node "$(dirname "$0")/validate_openapi.mjs" "$ROOT/.peers" "$WORK/openapi.json" || FAILURES=$((FAILURES + 1))
finish
