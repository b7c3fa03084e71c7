#!/usr/bin/env bash
# Black-box test of pairing on `kelpo hub`: a manager shows a code, a second process pairs over
# TLS with it, the device token works over TLS (never on the loopback), the device is online in
# the device list while its realtime socket (npm `ws`, over TLS) is open, and revoking it ends
# that socket with `revoked` and its next request with 401; a table tablet reads its table's
# order without amounts and a manager's PIN moves it to another table.
# Usage: hub_devices_test.sh <path to kelpo> <node_modules folder>
set -uo pipefail

KELPO=${1:?usage: hub_devices_test.sh <kelpo binary> <node_modules>}
NODE_MODULES=${2:?usage: hub_devices_test.sh <kelpo binary> <node_modules>}
# shellcheck source=SCRIPTDIR/../skip_test.sh
source "$(dirname "$0")/../skip_test.sh"
command -v node >/dev/null && [[ -d $NODE_MODULES/ws ]] || skip_test "needs node and ws"
source "$(dirname "$0")/hub_lib.sh"

JSON=(-H "Content-Type: application/json")
code_of() { "$@" -o /dev/null | tr -d ' '; }
SOCKET_PID=

start_hub
require_lan
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(code_of local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP")"
ANA=$(local_call GET /staff/directory | python3 -c 'import json,sys; print(json.loads(sys.stdin.read().rsplit(" ",1)[0])[0]["id"])')
SIGNED=$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$ANA\",\"pin\":\"0123\"}")
OWNER=$(member "${SIGNED% *}" 'j["token"]' | tr -d '"')
as_owner() { local_call "$@" -H "X-Staff-Session: $OWNER"; }

# --- the code on the main POS
SHOWN=$(as_owner POST /devices/pairing-code -H "Idempotency-Key: code-1")
check_eq "a code is shown" 201 "${SHOWN##* }"
SHOWN=${SHOWN% *}
CODE=$(member "$SHOWN" 'j["code"]' | tr -d '"')
FILE_FP=$(openssl x509 -in "$DATA/hub-cert.pem" -outform DER | sha256sum | cut -d' ' -f1)
check_eq "the code has six digits" 1 "$([[ $CODE =~ ^[0-9]{6}$ ]] && echo 1)"
check_eq "the answer names the hub, its certificate and port" "\"Casa Luz\"|\"$FILE_FP\"|$LAN_PORT" \
  "$(member "$SHOWN" 'j["hubName"]')|$(member "$SHOWN" 'j["fingerprint"]')|$(member "$SHOWN" 'j["port"]')"
check_eq "members in declared order" '["code","expiresAt","hubId","hubName","fingerprint","addresses","port"]' \
  "$(member "$SHOWN" 'list(j)')"

# --- pairing over TLS, as the new device does
PAIRED=$("${PINNED[@]}" -X POST "${JSON[@]}" -w ' %{http_code}' "$LAN/pair" \
  -d "{\"code\":\"${CODE:0:3} ${CODE:3}\",\"name\":\"Caja 2\",\"kind\":\"register\"}")
check_eq "pairing answers 201" 201 "${PAIRED##* }"
PAIRED=${PAIRED% *}
DEVICE=$(member "$PAIRED" 'j["token"]' | tr -d '"')
DEVICE_ID=$(member "$PAIRED" 'j["deviceId"]' | tr -d '"')
check_eq "the answer carries the hub's identity" "$(member "$SHOWN" 'j["hubId"]')|\"$FILE_FP\"" \
  "$(member "$PAIRED" 'j["hubId"]')|$(member "$PAIRED" 'j["fingerprint"]')"
check_eq "the code works once" "There's no pairing code on the main POS right now. 403" \
  "$("${PINNED[@]}" -X POST "${JSON[@]}" -w ' %{http_code}' "$LAN/pair" \
    -d "{\"code\":\"$CODE\",\"name\":\"Otra\"}" | sed 's/.*"message":"\([^"]*\)".* /\1 /')"
check_eq "the token is kept only as its hash" "0|1" \
  "$(sqlite3 "$DATA/kelpo.db" "SELECT (SELECT COUNT(*) FROM device WHERE token_hash = '$DEVICE'), COUNT(*) FROM device")"

ME=$("${PINNED[@]}" -H "Authorization: Bearer $DEVICE" -w ' %{http_code}' "$LAN/devices/me")
check_eq "the device token works over TLS" 200 "${ME##* }"
check_eq "the device sees its own record" "\"$DEVICE_ID\"|\"Caja 2\"|\"register\"|\"Ana\"|\"127.0.0.1\"" \
  "$(member "${ME% *}" 'j["id"]')|$(member "${ME% *}" 'j["name"]')|$(member "${ME% *}" 'j["kind"]')|$(member "${ME% *}" 'j["pairedByName"]')|$(member "${ME% *}" 'j["lastIp"]')"
check_eq "the device token does not work on the loopback" 401 \
  "$(curl -sS -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $DEVICE" "$API/devices/me")"
check_eq "the main POS is no paired device" "null 200" "$(local_call GET /devices/me)"

# --- online while its realtime socket is open
SOCKET_OUT=$WORK/socket.out
NODE_PATH=$NODE_MODULES node "$(dirname "$0")/device_socket.cjs" "$DATA/hub-cert.pem" "$LAN_PORT" "$DEVICE" \
  >"$SOCKET_OUT" 2>&1 &
SOCKET_PID=$!
for _ in $(seq 1 100); do grep -q '"type":"welcome"' "$SOCKET_OUT" && break; sleep 0.1; done
check_contains "the device's socket is welcomed over TLS" '"type":"welcome"' "$(cat "$SOCKET_OUT")"
# Its sighting is recent too; mark it old so that only the socket can make it online.
sqlite3 "$DATA/kelpo.db" "UPDATE device SET last_seen_at = 1 WHERE id = '$DEVICE_ID'"
online_of() {  # device id: its `online` in the device list
  local listed
  listed=$(as_owner GET /devices)
  member "${listed% *}" "[d[\"online\"] for d in j if d[\"id\"] == \"$1\"]"
}
check_eq "online in the list while its socket is open" "[true]" "$(online_of "$DEVICE_ID")"

# --- revocation ends the socket with `revoked`, and the token with 401
check_eq "revoking answers 204" " 204" "$(as_owner DELETE "/devices/$DEVICE_ID")"
for _ in $(seq 1 100); do grep -q '^closed' "$SOCKET_OUT" && break; sleep 0.1; done
check_eq "the socket was told it is revoked, then closed" '{"code":"revoked","type":"error"}|closed' \
  "$(tail -n 2 "$SOCKET_OUT" | paste -sd '|')"
wait "$SOCKET_PID"
check_eq "the next request with its token is refused" 401 \
  "$("${PINNED[@]}" -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $DEVICE" "$LAN/devices/me")"
check_eq "a revoked device leaves the list" "[]" "$(online_of "$DEVICE_ID")"
check_eq "revoking again answers 404" 404 "$(code_of as_owner DELETE "/devices/$DEVICE_ID")"
check_eq "the revocation's audit row names who revoked" "device.revoked|$ANA" \
  "$(sqlite3 "$DATA/kelpo.db" "SELECT action || '|' || staff_id FROM audit_log WHERE entity_id = '$DEVICE_ID'")"

# --- a table tablet reads its table's order without amounts, and a manager moves it
sql "INSERT INTO area (id, name) VALUES ('a1', 'Sala');
     INSERT INTO dining_table (id, area_id, name, sort) VALUES ('t1', 'a1', 'Mesa 1', 1), ('t2', 'a1', 'Mesa 2', 2)"
IVA=$(sql "SELECT id FROM tax_rate WHERE name = 'IVA'")
CAT=$(as_owner POST /categories "${JSON[@]}" -H "Idempotency-Key: cat" -d '{"name":"Bebidas"}')
PAGE="{\"name\":\"Agua\",\"categoryId\":$(member "${CAT% *}" 'j["id"]'),\"taxRateId\":\"$IVA\",\"sizes\":[{\"name\":\"Vaso\"}],\"lines\":[],\"groups\":[],\"pricesCents\":[2500]}"
MADE=$(as_owner POST /products/page "${JSON[@]}" -H "Idempotency-Key: page-1" -d "$PAGE")
check_eq "a product to order" 201 "${MADE##* }"
WATER=$(member "${MADE% *}" 'j["product"]["id"]')
ORDERED=$(as_owner POST /orders "${JSON[@]}" -H "Idempotency-Key: order-1" \
  -d "{\"type\":\"dine_in\",\"tableId\":\"t1\",\"lines\":[{\"productId\":$WATER,\"quantity\":2}]}")
check_eq "an order for table 1" 201 "${ORDERED##* }"
SHOWN=$(as_owner POST /devices/pairing-code -H "Idempotency-Key: code-2")
CODE=$(member "${SHOWN% *}" 'j["code"]' | tr -d '"')
PAIRED=$("${PINNED[@]}" -X POST "${JSON[@]}" -w ' %{http_code}' "$LAN/pair" \
  -d "{\"code\":\"$CODE\",\"name\":\"Mesa uno\",\"kind\":\"table\",\"tableId\":\"t1\"}")
check_eq "a table tablet pairs to table 1" 201 "${PAIRED##* }"
TABLET=$(member "${PAIRED% *}" 'j["token"]' | tr -d '"')
as_tablet() { "${PINNED[@]}" -H "Authorization: Bearer $TABLET" -w ' %{http_code}' "$@"; }
VIEW=$(as_tablet "$LAN/devices/me/order")
check_eq "the tablet reads its table's order" '200|"Mesa 1"|["Agua"]|[2]' \
  "${VIEW##* }|$(member "${VIEW% *}" 'j["tableName"]')|$(member "${VIEW% *}" '[i["name"] for i in j["order"]["items"]]')|$(member "${VIEW% *}" '[i["quantity"] for i in j["order"]["items"]]')"
check_eq "no amount, price or staff in the tablet's view" "[]" \
  "$(member "${VIEW% *}" 'sorted({k for k in __import__("re").findall(r"\"(\w+)\":", __import__("json").dumps(j)) if k.endswith("Cents") or "staff" in k.lower()})')"
check_eq "a wrong PIN does not move the tablet" 401 \
  "$(as_tablet -o /dev/null -X PATCH "${JSON[@]}" "$LAN/devices/me" -d '{"pin":"9999","tableId":"t2"}' | tr -d ' ')"
MOVED=$(as_tablet -X PATCH "${JSON[@]}" "$LAN/devices/me" -d '{"pin":"0123","tableId":"t2"}')
check_eq "a manager's PIN moves it to table 2" '200|"t2"' "${MOVED##* }|$(member "${MOVED% *}" 'j["tableId"]')"
VIEW=$(as_tablet "$LAN/devices/me/order")
check_eq "it now sees table 2, which has no order" '200|"Mesa 2"|null' \
  "${VIEW##* }|$(member "${VIEW% *}" 'j["tableName"]')|$(member "${VIEW% *}" 'j["order"]')"

stop_hub
finish
