#!/usr/bin/env bash
# Black-box test of the API document's component schemas on `kelpo hub`: every component in the
# table of promised schemas (tests/data/openapi/record_schemas.json) is served with exactly that
# schema, and every reference in the document names a component.
# Usage: hub_record_schemas_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_record_schemas_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)

start_hub
curl -sS -f -o "$WORK/openapi.json" "$API/openapi.json" || { echo "FAIL: no API document"; exit 1; }
python3 "$HERE/record_schemas_check.py" "$HERE/../data/openapi/record_schemas.json" \
  "$WORK/openapi.json" || FAILURES=$((FAILURES + 1))
stop_hub
finish
