#!/usr/bin/env bash
# Peer check: a TypeScript client generated from the running hub's /openapi.json by
# openapi-typescript (types) and openapi-fetch (the fetch wrapper over them) type-checks with
# tsc, and the road in generated_client/road.ts signs in, reads the menu and quotes a cart
# against that hub.
# Usage: generated_client_test.sh <path to kelpo> <repository root>
set -uo pipefail

KELPO=${1:?usage: generated_client_test.sh <kelpo binary> <repository root>}
ROOT=${2:?usage: generated_client_test.sh <kelpo binary> <repository root>}
# shellcheck source=SCRIPTDIR/../e2e/hub_lib.sh
source "$(dirname "$0")/../e2e/hub_lib.sh"
command -v node >/dev/null || skip_test "needs node"

"$ROOT/scripts/install-peers" || { echo "FAIL: the generator could not be installed"; exit 1; }
BIN=$ROOT/.peers/node_modules/.bin

start_hub

CLIENT=$WORK/client
mkdir -p "$CLIENT"
cp "$(dirname "$0")"/generated_client/{road.ts,tsconfig.json,package.json} "$CLIENT/"
ln -s "$ROOT/.peers/node_modules" "$CLIENT/node_modules"
curl -sS -f -o "$CLIENT/openapi.json" "$API/openapi.json" || { echo "FAIL: no API document"; exit 1; }

if (cd "$CLIENT" && "$BIN/openapi-typescript" openapi.json -o api.ts) >"$WORK/generate.out" 2>&1; then
  echo "ok: the client is generated"
else
  cat "$WORK/generate.out"
  fail "the generator refused the document"
  finish
fi
check_contains "the client describes the quote" '"/orders/quote"' "$(cat "$CLIENT/api.ts")"

# The generated client and the road over it, type-checked together, then compiled and run.
if (cd "$CLIENT" && "$BIN/tsc" --noEmit -p .) >"$WORK/check.out" 2>&1; then
  echo "ok: the generated client type-checks"
else
  cat "$WORK/check.out"
  fail "the generated client does not type-check"
  finish
fi
(cd "$CLIENT" && "$BIN/tsc" -p .) >"$WORK/compile.out" 2>&1 || { cat "$WORK/compile.out"; fail "tsc"; finish; }
if (cd "$CLIENT" && node out/road.js "$API" "$TOKEN"); then
  echo "ok: the road ran through the generated client"
else
  fail "the road through the generated client"
fi
stop_hub
finish
