#!/usr/bin/env bash
# Peer check: the running hub's /openapi.json lints clean with Redocly's linter, under the
# committed configuration beside this script (which turns off only rules of taste, each with
# its reason).
# Usage: openapi_lint_test.sh <path to kelpo> <repository root>
set -uo pipefail

KELPO=${1:?usage: openapi_lint_test.sh <kelpo binary> <repository root>}
ROOT=${2:?usage: openapi_lint_test.sh <kelpo binary> <repository root>}
# shellcheck source=SCRIPTDIR/../e2e/hub_lib.sh
source "$(dirname "$0")/../e2e/hub_lib.sh"
command -v node >/dev/null || skip_test "needs node"

"$ROOT/scripts/install-peers" || { echo "FAIL: the linter could not be installed"; exit 1; }

start_hub

curl -sS -f -o "$WORK/openapi.json" "http://$LOCAL/api/v1/openapi.json" ||
  { echo "FAIL: no API document"; exit 1; }
# The linter reads its configuration from the folder it runs in, so it runs in a copy of the
# committed one and never picks up a configuration from anywhere else.
mkdir -p "$WORK/lint"
cp "$(dirname "$0")/redocly.yaml" "$WORK/lint/redocly.yaml"
# Clean means no error (the exit status) and no warning either (warnings leave it at 0).
if (cd "$WORK/lint" &&
  REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true \
    "$ROOT/.peers/node_modules/.bin/redocly" lint --max-problems 1000 \
    "$WORK/openapi.json") >"$WORK/lint.out" 2>&1 &&
  ! grep -qiE "^warning|[0-9]+ warnings?\.?$" "$WORK/lint.out"; then
  echo "ok: the API document lints clean"
else
  cat "$WORK/lint.out"
  fail "the API document does not lint clean"
fi
# A clean run must have linted this document: the linter names the file it checked.
check_contains "the linter checked the served document" "openapi.json" "$(cat "$WORK/lint.out")"
finish
