#!/usr/bin/env bash
# The interface's words for the hub's errors against the hub's own API document: every error
# code and field-error code the served document names has a text in both tables, or is one the
# interface says in its generic words by design. Fetches the document from a hub on loopback.
# Usage: interface_error_texts_test.sh <kelpo binary> <interface folder>
set -u
KELPO=${1:?usage: interface_error_texts_test.sh <kelpo binary> <interface folder>}
INTERFACE=${2:?usage: interface_error_texts_test.sh <kelpo binary> <interface folder>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"
command -v node >/dev/null || skip_test "needs node"

start_hub
hub_curl -sS -f -o "$WORK/openapi.json" "http://$LOCAL/api/v1/openapi.json" ||
  { echo "FAIL: no API document"; exit 1; }
node "$(dirname "$0")/interface_error_texts_check.cjs" --interface "$INTERFACE" --openapi "$WORK/openapi.json"
