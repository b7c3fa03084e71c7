#!/usr/bin/env bash
# Black-box test of joining a hub from the app: `kelpo hub` shows a pairing code, a headless
# `kelpo` in another data folder probes it, joins it with the code (real TLS, pinned), reaches
# the hub through its relay, then leaves it and comes back without a role.
# Usage: app_join_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: app_join_test.sh <kelpo binary>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

JSON=(-H "Content-Type: application/json")
start_hub
require_lan
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" -o /dev/null | tr -d ' ')"
ANA=$(local_call GET /staff/directory | python3 -c 'import json,sys; print(json.loads(sys.stdin.read().rsplit(" ",1)[0])[0]["id"])')
SIGNED=$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$ANA\",\"pin\":\"0123\"}")
OWNER=$(member "${SIGNED% *}" 'j["token"]' | tr -d '"')
SHOWN=$(local_call POST /devices/pairing-code -H "X-Staff-Session: $OWNER" -H "Idempotency-Key: code-1")
CODE=$(member "${SHOWN% *}" 'j["code"]' | tr -d '"')
HUB_ID=$(member "${SHOWN% *}" 'j["hubId"]' | tr -d '"')
FILE_FP=$(openssl x509 -in "$DATA/hub-cert.pem" -outform DER | sha256sum | cut -d' ' -f1)
HUB_AT="127.0.0.1:$LAN_PORT"

# --- the terminal PC: the app without a window, in its own data and key folders
TERM_DATA="$WORK/terminal"
export XDG_CONFIG_HOME="$WORK/terminal-config"
OUT="$WORK/app.out"
"$KELPO" --headless --data-dir "$TERM_DATA" --lan-port 0 --no-announce >"$OUT" 2>"$WORK/app.err" &
APP_PID=$!
HUB_PIDS+=("$APP_PID")
wait_interface() {  # the number of "interface on" lines to wait for
  for _ in $(seq 600); do
    [[ $(grep -c '^interface on ' "$OUT" 2>/dev/null) -ge $1 ]] && break
    sleep 0.05
  done
  [[ $(grep -c '^interface on ' "$OUT") -ge $1 ]] || { echo "FAIL: no interface; the app's log:"; cat "$WORK/app.err"; exit 1; }
  ORIGIN=$(sed -n 's/^interface on //p' "$OUT" | tail -1)
  ORIGIN=${ORIGIN%/}
}
wait_interface 1
call() {  # command, [arguments object]: body and status
  curl -sS -m 20 -X POST -H "Origin: $ORIGIN" "${JSON[@]}" -d "${2:-{\}}" -w ' %{http_code}' \
    "$ORIGIN/__bridge/$1"
}

PROBE=$(call probe_hub "{\"address\":\" $HUB_AT \"}")
check_eq "the probe names the hub and its whole fingerprint" "\"$HUB_ID\"|\"Casa Luz\"|\"$FILE_FP\"|1|200" \
  "$(member "${PROBE% *}" 'j["hubId"]')|$(member "${PROBE% *}" 'j["name"]')|$(member "${PROBE% *}" 'j["fingerprint"]')|$(member "${PROBE% *}" 'j["api"]')|${PROBE##* }"
check_eq "a probe pinned to another certificate" \
  '{"code":"hub_certificate_changed","message":"the main POS presented a different certificate"} 400' \
  "$(call probe_hub "{\"address\":\"$HUB_AT\",\"fingerprint\":\"0000000000000000\"}")"

PREFIX=${FILE_FP:0:16}
WRONG=$([[ $CODE == 000000 ]] && echo 000001 || echo 000000)
check_eq "a wrong code is the hub's own refusal" \
  '{"code":"pairing_failed","message":"That code doesn'"'"'t match the one on the main POS."} 400' \
  "$(call join_hub "{\"address\":\"$HUB_AT\",\"fingerprint\":\"$PREFIX\",\"code\":\"$WRONG\",\"name\":\"Caja 2\",\"kind\":\"register\"}")"
check_eq "nothing saved after a refusal" '{"role":"unset"} 200' "$(call get_device)"

check_eq "join with the code" 'null 200' \
  "$(call join_hub "{\"address\":\"$HUB_AT\",\"fingerprint\":\"$PREFIX\",\"code\":\"$CODE\",\"name\":\"Caja 2\",\"kind\":\"register\"}")"
DEVICE=$(call get_device)
check_eq "the device view" "[\"terminal\",\"$HUB_ID\",\"Casa Luz\",\"$HUB_AT\",\"$HUB_AT\",\"$FILE_FP\",\"Caja 2\"]" \
  "$(member "${DEVICE% *}" '[j[k] for k in ["role","hubId","hubName","address","currentAddress","fingerprint","deviceName"]]')"
check_eq "the device view holds no token" 0 "$(grep -c -i token <<<"$DEVICE")"
check_eq "the role record is the owner's alone" 600 "$(stat -c %a "$TERM_DATA/device.json")"
check_eq "the token is sealed in the record" 0 "$(grep -cE '"deviceToken": "[0-9a-f]{64}"' "$TERM_DATA/device.json")"

ENDPOINT=$(call get_hub_endpoint)
RELAY=$(member "${ENDPOINT% *}" 'j["url"]' | tr -d '"')
RELAY_TOKEN=$(member "${ENDPOINT% *}" 'j["token"]' | tr -d '"')
check_contains "the endpoint is the relay on loopback" "http://127.0.0.1:" "$RELAY"
ME=$(curl -sS -H "Authorization: Bearer $RELAY_TOKEN" -w ' %{http_code}' "$RELAY/devices/me")
check_eq "the hub knows this PC through the relay" '"Caja 2"|"register"|200' \
  "$(member "${ME% *}" 'j["name"]')|$(member "${ME% *}" 'j["kind"]')|${ME##* }"
check_eq "joining twice is refused" \
  '{"code":"role_already_set","message":"This device already has a role. Unpair it first."} 400' \
  "$(call join_hub "{\"address\":\"$HUB_AT\",\"fingerprint\":\"$PREFIX\",\"code\":\"$CODE\",\"name\":\"Caja 2\",\"kind\":\"register\"}")"

# --- leaving: the record goes, the program restarts without a role (the call gets no answer)
curl -s -m 5 -o /dev/null -X POST -H "Origin: $ORIGIN" "${JSON[@]}" -d '{}' "$ORIGIN/__bridge/leave_hub"
wait_interface 2
check_eq "the program came back" 2 "$(grep -c '^interface on ' "$OUT")"
check_eq "the role record is gone" no "$([[ -e $TERM_DATA/device.json ]] && echo yes || echo no)"
check_eq "no role after leaving" '{"role":"unset"} 200' "$(call get_device)"
check_eq "the hub still lists the device" 1 \
  "$(local_call GET /devices -H "X-Staff-Session: $OWNER" | grep -o '"name":"Caja 2"' | wc -l)"

kill -TERM "$APP_PID"
wait "$APP_PID"
check_eq "the app stops on SIGTERM" 0 "$?"
stop_hub
finish
