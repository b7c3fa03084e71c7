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

# One hub to a data folder: while one runs, a second start on the folder, by either program, is
# refused with the folder and the running process named, and leaves the first one's token alone.
check_eq "hub.lock mode" 600 "$(stat -c %a "$DATA/hub.lock")"
token_before=$(cat "$DATA/local-token")
for second in "$KELPO hub" "$HUB_PROGRAM"; do
  read -r -a command <<<"$second"
  refused=$(timeout 60 "${command[@]}" --data-dir "$DATA" --lan-port 0 --no-announce 2>&1)
  check_eq "a second start ($second) exits with a failure" 1 "$?"
  check_contains "its refusal names the folder and the running hub" \
    "cannot start the hub: another hub is running on the data folder $DATA (process $HUB_PID)" \
    "$refused"
done
# The lock is the folder's own, not the file's: with the file deleted under the running hub, a
# second start is refused all the same, naming the folder (the file that named the process gone).
rm -f "$DATA/hub.lock"
refused=$(timeout 60 "$HUB_PROGRAM" --data-dir "$DATA" --lan-port 0 --no-announce 2>&1)
check_eq "a second start after hub.lock was deleted exits with a failure" 1 "$?"
check_contains "its refusal names the folder" \
  "cannot start the hub: another hub is running on the data folder $DATA" "$refused"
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
