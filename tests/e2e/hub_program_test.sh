#!/usr/bin/env bash
# Black-box test of kelpo-hub, the hub without a window: it takes the options of `kelpo hub`,
# serves the same API on both listeners with a private data folder, maps none of the window's
# libraries, holds its data folder against a second hub until it ends (its lock file deleted or
# not), and stops cleanly on SIGTERM.
# Usage: hub_program_test.sh <path to kelpo> <path to kelpo-hub>
set -uo pipefail

KELPO=${1:?usage: hub_program_test.sh <kelpo binary> <kelpo-hub binary>}
HUB_PROGRAM=${2:?usage: hub_program_test.sh <kelpo binary> <kelpo-hub binary>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

code_of() { "$@" -o /dev/null | tr -d ' '; }
# The option lines of a command's help, without the help and version flags.
option_lines() { "$@" --help | grep -E '^ +--' | grep -vE -- '--(help|version)'; }
check_eq "kelpo-hub takes the options of kelpo hub" "$(option_lines "$KELPO" hub)" \
  "$(option_lines "$HUB_PROGRAM")"
check_eq "kelpo-hub tells the program's version" "$("$KELPO" --version)" "$("$HUB_PROGRAM" --version)"

start_hub
require_lan
check_eq "health on the loopback listener" 200 \
  "$(hub_curl -sS -o /dev/null -w '%{http_code}' "$API/health")"
check_eq "health on the network listener" 200 \
  "$("${PINNED[@]}" -o /dev/null -w '%{http_code}' "$LAN/health")"
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup with the local token" 201 \
  "$(code_of local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP")"
check_contains "the owner is on the staff directory" '"name":"Ana","role":"owner"' \
  "$(local_call GET /staff/directory)"
check_eq "data folder mode" 700 "$(stat -c %a "$DATA")"
for name in kelpo.db local-token hub-key.pem; do
  check_eq "$name mode" 600 "$(stat -c %a "$DATA/$name")"
done

maps=$(cat "/proc/$HUB_PID/maps")
check_contains "the hub's mappings are read" libsqlite3 "$maps"
for library in libwebkit2gtk libjavascriptcoregtk libgtk-3 libgdk-3; do
  check_eq "no $library mapped" 0 "$(grep -c "$library" <<<"$maps")"
done

# The hub's threads carry their roles' names, so that a trace or `top -H` of a stall reads.
threads=$(cat /proc/"$HUB_PID"/task/*/comm | sort -u)
for name in kelpo-io kelpo-handler kelpo-pump kelpo-late-rec; do
  check_contains "a thread is named $name" "$name" "$threads"
done

# A second hub on the data folder, run until it ends: one that serves instead (it logs its
# listener) is not refused and is stopped at once, as is one that neither ends nor serves within
# the call bound. Sets SECOND_OUT to what it printed and SECOND_STATUS to its exit status, or
# "served" or "still running".
second_start() {  # command...
  local out=$WORK/second.out pid tenths=0
  "$@" --data-dir "$DATA" --lan-port 0 --no-announce >"$out" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && ! grep -q 'API on ' "$out" && ((tenths < HUB_CALL_SECONDS * 10)); do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    SECOND_STATUS="still running"
    grep -q 'API on ' "$out" && SECOND_STATUS=served
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
  else
    wait "$pid"
    SECOND_STATUS=$?
  fi
  SECOND_OUT=$(cat "$out")
}

# One hub to a data folder: while one runs, a second start on the folder, by either program, is
# refused with the folder and the running process named, and leaves the first one's token alone.
check_eq "hub.lock mode" 600 "$(stat -c %a "$DATA/hub.lock")"
token_before=$(cat "$DATA/local-token")
for second in "$KELPO hub" "$HUB_PROGRAM"; do
  read -r -a command <<<"$second"
  second_start "${command[@]}"
  check_eq "a second start ($second) exits with a failure" 1 "$SECOND_STATUS"
  check_contains "its refusal names the folder and the running hub" \
    "cannot start the hub: another hub is running on the data folder $DATA (process $HUB_PID)" \
    "$SECOND_OUT"
done
# The lock is the folder's own, not the file's: with the file deleted under the running hub, a
# second start is refused all the same, naming the folder (the file that named the process gone).
rm -f "$DATA/hub.lock"
second_start "$HUB_PROGRAM"
check_eq "a second start after hub.lock was deleted exits with a failure" 1 "$SECOND_STATUS"
check_contains "its refusal names the folder" \
  "cannot start the hub: another hub is running on the data folder $DATA" "$SECOND_OUT"
check_eq "the refused start makes no lock file" 0 "$([[ -e $DATA/hub.lock ]] && echo 1 || echo 0)"
check_eq "the running hub's token is left alone" "$token_before" "$(cat "$DATA/local-token")"
check_eq "the running hub still answers" 200 \
  "$(hub_curl -sS -o /dev/null -w '%{http_code}' "$API/health")"

# A hub killed outright leaves no lock behind: the kernel drops it with the process.
kill -KILL "$HUB_PID"
wait "$HUB_PID" 2>/dev/null
HUB_PIDS=()
start_hub
check_eq "a start after the kill serves" 200 \
  "$(hub_curl -sS -o /dev/null -w '%{http_code}' "$API/health")"

stop_hub
check_contains "the stop is logged" "stopping the hub" "$(cat "$HUB_LOG")"

finish
