#!/usr/bin/env bash
# Black-box test of the answers the hub gives before it reads a body (413 from the declared
# length, 405, 401, 404), to clients that write their whole upload before they read: straight to
# the hub's network listener (TLS) and through a terminal's relay (`kelpo terminal`), several
# uploads at once for several rounds, of 1 MiB + 100 bytes and of 15 MiB. Every answer must
# arrive whole: no reset, and no 503 from a relay that lost the hub's answer. A 401 through the
# relay comes from a second terminal whose device token the hub does not know. Then the relay's
# own refusals (a wrong local token, 413 declared and in chunks, 503 `relay_busy`) the same way,
# with the terminal's memory back after the chunked ones.
# Usage: hub_early_answers_test.sh <path to kelpo> [uploads at once] [rounds]
set -uo pipefail

KELPO=${1:?usage: hub_early_answers_test.sh <kelpo binary> [at once] [rounds]}
AT_ONCE=${2:-4}
ROUNDS=${3:-3}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

start_hub
require_lan
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" >/dev/null
ANA=$(local_call GET /staff/directory | python3 -c 'import json,sys; print(json.loads(sys.stdin.read().rsplit(" ",1)[0])[0]["id"])')
OWNER=$(sign_in "$ANA" 0123)
SHOWN=$(staff_call "$OWNER" POST /devices/pairing-code -H "Idempotency-Key: code-1")
CODE=$(member "${SHOWN% *}" 'j["code"]' | tr -d '"')
HUB_ID=$(member "${SHOWN% *}" 'j["hubId"]' | tr -d '"')
PAIRED=$("${PINNED[@]}" -X POST "${JSON[@]}" "$LAN/pair" \
  -d "{\"code\":\"$CODE\",\"name\":\"Caja 2\",\"kind\":\"register\"}")
DEVICE=$(member "$PAIRED" 'j["token"]' | tr -d '"')
[[ -n $DEVICE && $DEVICE != null ]] || { echo "FAIL: no device paired: $PAIRED"; exit 1; }
FINGERPRINT=$(openssl x509 -in "$DATA/hub-cert.pem" -outform DER | sha256sum | cut -d' ' -f1)

# Starts a terminal with the device token given; sets RELAY (host:port) and RELAY_TOKEN.
start_terminal() {  # name, device token
  local dir="$WORK/$1"
  mkdir -p "$dir"
  printf '%s' "$2" >"$dir/device-token"
  "$KELPO" terminal --hub "127.0.0.1:$LAN_PORT" --hub-id "$HUB_ID" --fingerprint "$FINGERPRINT" \
    --device-token-file "$dir/device-token" --data-dir "$dir" >"$dir.log" 2>&1 &
  HUB_PIDS+=("$!")
  for _ in $(seq 1 300); do
    grep -q "relay on " "$dir.log" && break
    sleep 0.1
  done
  RELAY=$(grep -o 'relay on http://127\.0\.0\.1:[0-9]*' "$dir.log" | grep -o '127\.0\.0\.1:[0-9]*')
  [[ -n $RELAY ]] || { echo "FAIL: the terminal did not start; its log:"; cat "$dir.log"; exit 1; }
  RELAY_TOKEN=$(cat "$dir/relay-token")
}
# A sanitizer build's allocator holds freed memory back on purpose (its quarantine), which would
# hide whether the relay lets go of what it read; the paired terminal's memory is measured below.
if ldd "$KELPO" | grep -q libasan; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0"
fi
start_terminal paired "$DEVICE"
PAIRED_RELAY=$RELAY PAIRED_TOKEN=$RELAY_TOKEN PAIRED_PID=${HUB_PIDS[-1]}
start_terminal stranger "$(printf '%064d' 7)"
STRANGER_RELAY=$RELAY STRANGER_TOKEN=$RELAY_TOKEN

# The rows of one target: what each early answer is asked with. A guarded POST takes a body of
# 1 MiB; /devices/me has no PUT (405), and a body to a path without its method is taken up to
# 2 MiB, so its 15 MiB body is the one left unread.
rows() {  # file, device header, header of the 401 row
  cat >"$1" <<JSON
[{"name": "413", "path": "/api/v1/orders", "status": 413,
  "headers": {$2, "Idempotency-Key": "upload-1", "Content-Type": "application/json"}},
 {"name": "405", "method": "PUT", "path": "/api/v1/devices/me", "status": 405, "headers": {$2}},
 {"name": "401", "path": "/api/v1/orders", "status": 401,
  "headers": {$3, "Idempotency-Key": "upload-2", "Content-Type": "application/json"}},
 {"name": "404", "path": "/api/v1/nowhere", "status": 404, "headers": {$2}}]
JSON
}

run_rows() {  # what, address, cafile or "plain", rows file
  local out status=0
  out=$(python3 "$(dirname "$0")/early_answers.py" "$2" "$3" "$4" "$AT_ONCE" "$ROUNDS" 2>&1) ||
    status=$?
  echo "$out" | sed "s/^/$1: /"
  check_eq "$1: every early answer arrived whole" 0 "$status"
}

# The stranger's terminal is the 401 row's path through a relay; the others use the paired one
# (its 401 row would go through the stranger's relay, so it is run on its own below).
rows "$WORK/direct.json" "\"Authorization\": \"Bearer $DEVICE\"" "\"X-Nobody\": \"1\""
run_rows "straight to the hub" "127.0.0.1:$LAN_PORT" "$DATA/hub-cert.pem" "$WORK/direct.json"

rows "$WORK/relay.json" "\"Authorization\": \"Bearer $PAIRED_TOKEN\"" \
  "\"Authorization\": \"Bearer $PAIRED_TOKEN\""
python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); json.dump([x for x in r if x["name"]!="401"], open(sys.argv[1],"w"))' "$WORK/relay.json"
run_rows "through the relay" "$PAIRED_RELAY" plain "$WORK/relay.json"

rows "$WORK/stranger.json" "\"Authorization\": \"Bearer $STRANGER_TOKEN\"" \
  "\"Authorization\": \"Bearer $STRANGER_TOKEN\""
python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); json.dump([x for x in r if x["name"]=="401"], open(sys.argv[1],"w"))' "$WORK/stranger.json"
run_rows "through the relay of an unknown device" "$STRANGER_RELAY" plain "$WORK/stranger.json"

# The relay's own refusals, of bodies it does not take: a wrong local token, a declared body
# past the largest (15 MiB), one in chunks past it (read up to the most, then refused), and one
# that finds no room while four others (all but their last byte sent) hold the whole body budget
# (its answer after the 30 s wait). Each must reach the client still writing its body.
relay_row() {  # name, status, more members
  printf '{"name": "%s", "path": "/api/v1/orders", "status": %s, "headers": {%s, "Content-Type": "application/json"}%s}' \
    "$1" "$2" "\"Authorization\": \"Bearer ${4:-$PAIRED_TOKEN}\"" "$3"
}
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$PAIRED_PID/status"; }
echo "[$(relay_row "relay 401" 401 "" "$(printf '%064d' 1)"),
  $(relay_row "relay 413 declared" 413 ', "sizes": [16777216]')]" >"$WORK/relay_own.json"
run_rows "the relay's own refusals" "$PAIRED_RELAY" plain "$WORK/relay_own.json"

RSS_BEFORE=$(rss_kb)
echo "[$(relay_row "relay 413 chunked" 413 ', "chunked": true, "sizes": [16777216]')]" \
  >"$WORK/relay_chunked.json"
run_rows "the relay's own refusals" "$PAIRED_RELAY" plain "$WORK/relay_chunked.json"
RSS_AFTER=$(rss_kb)
# Back within 30 s: what the relay read of the refused bodies, and the heap's pages with it.
for _ in $(seq 1 30); do
  (($(rss_kb) <= RSS_BEFORE + 48 * 1024)) && break
  sleep 1
done
RSS_LATER=$(rss_kb)
echo "figure: terminal RSS ${RSS_BEFORE} kB before the chunked 413s, ${RSS_AFTER} kB after them, ${RSS_LATER} kB at most 30 s later"
check_eq "the terminal's memory is back within 30 s of the chunked 413s" yes \
  "$( ((RSS_LATER <= RSS_BEFORE + 48 * 1024)) && echo yes || echo no)"

echo "[$(relay_row "relay_busy" 503 ', "sizes": [1048676], "rounds": 1, "hold": {"count": 4, "bytes": 15728640}')]" \
  >"$WORK/relay_busy.json"
run_rows "the relay's own refusals" "$PAIRED_RELAY" plain "$WORK/relay_busy.json"

check_eq "the hub still answers" 200 "$(hub_curl -sS -o /dev/null -w '%{http_code}' "$API/health")"
finish
