#!/usr/bin/env bash
# The e2e library against a hub that stops answering: a call the frozen hub (SIGSTOP) never
# answers ends the whole test as failed within the call bound, with the tail of the hub's log,
# and the frozen hub does not outlive the test. The road runs as a test of its own, in a child.
# Usage: hub_frozen_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_frozen_test.sh <kelpo binary>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

cat >"$WORK/road.sh" <<ROAD
set -uo pipefail
KELPO=\$1
source "$(cd "$(dirname "$0")" && pwd)/hub_lib.sh"
start_hub
echo "hub \$HUB_PID"
check_eq "the hub answers" 200 "\$(local_call GET /health -o /dev/null | tr -d ' ')"
kill -STOP "\$HUB_PID"
ANSWER=\$(local_call GET /health)
echo "went on after the call"
finish
ROAD

HUB_CALL_SECONDS=3 bash "$WORK/road.sh" "$KELPO" >"$WORK/road.out" 2>"$WORK/road.err"
check_eq "the road fails" 1 "$?"
check_contains "it answered before the freeze" "ok: the hub answers" "$(cat "$WORK/road.out")"
check_eq "it ended at the unanswered call" 0 "$(grep -c 'went on after the call' "$WORK/road.out")"
check_contains "the call is named" "FAIL: no answer within 3s: http://127.0.0.1:" "$(cat "$WORK/road.err")"
check_contains "the hub's log tail follows" "API on http://127.0.0.1:" "$(cat "$WORK/road.err")"
FROZEN=$(sed -n 's/^hub //p' "$WORK/road.out")
check_eq "the frozen hub was stopped with the road" gone \
  "$([[ -n $FROZEN ]] && ! kill -0 "$FROZEN" 2>/dev/null && echo gone)"
finish
