#!/usr/bin/env bash
# Black-box test of guests' service requests on `kelpo hub`: table tablets paired over TLS with
# their own tokens file an order, a call and a bill; a waiter at a paired register accepts the
# order into the table's open order and sends it with the order's send route; a tablet in
# "straight to the kitchen" mode has its order sent when it files it (the ticket reaches a loopback
# TCP printer), and one left pending by a shortage is accepted with `confirmLowStock`; a call is
# dismissed; the register's WebSocket hears every step and a tablet's only its own table's.
# Usage: hub_service_requests_test.sh <path to kelpo> [node_modules folder]
set -uo pipefail

KELPO=${1:?usage: hub_service_requests_test.sh <kelpo binary> [node_modules]}
NODE_MODULES=${2:-$(cd "$(dirname "$0")/../.." && pwd)/.peers/node_modules}
# shellcheck source=SCRIPTDIR/../skip_test.sh
source "$(dirname "$0")/../skip_test.sh"
command -v node >/dev/null && [[ -d $NODE_MODULES/ws ]] || skip_test "needs node and ws (scripts/install-peers)"
command -v sqlite3 >/dev/null || skip_test "needs sqlite3"
source "$(dirname "$0")/hub_lib.sh"

code_of() { "$@" -o /dev/null | tr -d ' '; }
received() { [[ -f $PRINTED ]] && cat "$PRINTED" || true; }
wait_lines() {  # count: waits until the printer has recorded that many connections
  for _ in $(seq 1 100); do
    [[ $(received | wc -l) -ge $1 ]] && return
    sleep 0.05
  done
}
printed_text() {  # line number: that connection's bytes as text
  received | sed -n "${1}p" | xxd -r -p | tr -c '[:print:]\n' '.'
}

start_loopback_printer
PORT=$PRINTER_PORT

start_hub
require_lan
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"en","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(code_of local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP")"
ANA=$(sql "SELECT id FROM staff WHERE name = 'Ana'")
OWNER=$(sign_in "$ANA" 0123)

# A printer for the fallback work area; stock warns and is taken when lines are sent.
add_line_printer "$OWNER" "$PORT"
check_eq "stock policy warns" 200 "$(code_of staff_call "$OWNER" PATCH /settings/inventory "${JSON[@]}" \
  -d '{"stockPolicy":"warn","deductOn":"sent"}')"

# A rice bowl of 60 g of rice, 1 kg in stock; two tables.
CATEGORY=$(sql "SELECT id FROM category LIMIT 1")
[[ -n $CATEGORY ]] || { sql "INSERT INTO category (id, name, color, created_at) VALUES ('cat', 'Food', '#000', 1)"; CATEGORY=cat; }
sql "INSERT INTO ingredient (id, name, base_unit, on_hand_milli, cost_microcents, created_at, updated_at)
       VALUES ('rice', 'Rice', 'g', 1000000, 0, 1, 1);
     INSERT INTO recipe (id, name, created_at, updated_at) VALUES ('r-bowl', 'Bowl', 1, 1);
     INSERT INTO recipe_size (id, recipe_id, name, sort) VALUES ('s-bowl', 'r-bowl', '', 0);
     INSERT INTO recipe_line (id, recipe_id, ingredient_id) VALUES ('l-rice', 'r-bowl', 'rice');
     INSERT INTO recipe_line_qty (line_id, size_id, qty_milli) VALUES ('l-rice', 's-bowl', 60000);
     INSERT INTO product (id, category_id, name, price_cents, recipe_id, created_at, updated_at)
       VALUES ('bowl', '$CATEGORY', 'Rice bowl', 900, 'r-bowl', 1, 1);
     INSERT INTO area (id, name) VALUES ('a1', 'Sala');
     INSERT INTO dining_table (id, area_id, name, sort) VALUES ('t1', 'a1', 'Mesa 1', 1), ('t2', 'a1', 'Mesa 2', 2)"

# --- pairing: a register and two table tablets, each with its own token
pair() {  # name, kind, table id or "": prints "token id"
  local shown code paired table=""
  shown=$(staff_call "$OWNER" POST /devices/pairing-code -H "Idempotency-Key: code-${1// /-}")
  code=$(member "${shown% *}" 'j["code"]' | tr -d '"')
  [[ -n $3 ]] && table=",\"tableId\":\"$3\""
  paired=$("${PINNED[@]}" -X POST "${JSON[@]}" "$LAN/pair" -d "{\"code\":\"$code\",\"name\":\"$1\",\"kind\":\"$2\"$table}")
  echo "$(member "$paired" 'j["token"]' | tr -d '"') $(member "$paired" 'j["deviceId"]' | tr -d '"')"
}
read -r REG REG_ID <<<"$(pair "Caja 2" register "")"
read -r TAB1 TAB1_ID <<<"$(pair "Mesa uno" table t1)"
read -r TAB2 TAB2_ID <<<"$(pair "Mesa dos" table t2)"
check_eq "three devices paired" 3 "$(sql "SELECT COUNT(*) FROM device WHERE revoked_at IS NULL")"
check_eq "table 2's tablet goes straight to the kitchen" 200 "$(code_of staff_call "$OWNER" PATCH \
  "/devices/$TAB2_ID" "${JSON[@]}" -d '{"orderMode":"kitchen"}')"
over() {  # device token, method, path, curl arguments: prints "body status"
  local token=$1 method=$2 path=$3
  shift 3
  "${PINNED[@]}" -X "$method" -H "Authorization: Bearer $token" -w ' %{http_code}' "$@" "$LAN$path"
}
post() {  # device token, path, body, curl arguments: a POST with a fresh Idempotency-Key
  local token=$1 path=$2 body=$3
  shift 3
  # A new key each time (callers run in subshells, so no counter would survive).
  over "$token" POST "$path" "${JSON[@]}" -H "Idempotency-Key: $(cat /proc/sys/kernel/random/uuid)" \
    -d "$body" "$@"
}

# --- the register's and table 1's realtime sockets
REG_OUT=$WORK/register.socket
TAB_OUT=$WORK/tablet.socket
NODE_PATH=$NODE_MODULES node "$(dirname "$0")/hub_service_ws.cjs" "$DATA/hub-cert.pem" "$LAN_PORT" "$REG" >"$REG_OUT" 2>&1 &
REG_SOCKET=$!
HUB_PIDS+=("$REG_SOCKET")
NODE_PATH=$NODE_MODULES node "$(dirname "$0")/hub_service_ws.cjs" "$DATA/hub-cert.pem" "$LAN_PORT" "$TAB1" >"$TAB_OUT" 2>&1 &
TAB_SOCKET=$!
HUB_PIDS+=("$TAB_SOCKET")
for _ in $(seq 1 100); do
  grep -qs '"type":"welcome"' "$REG_OUT" && grep -qs '"type":"welcome"' "$TAB_OUT" && break
  sleep 0.1
done
check_contains "the register's socket is welcomed" '"type":"welcome"' "$(cat "$REG_OUT")"
check_contains "the tablet's socket is welcomed" '"type":"welcome"' "$(cat "$TAB_OUT")"

# --- a waiter signs in at the register; table 1 already has an open order of one bowl
check_eq "a waiter" 201 "$(code_of staff_call "$OWNER" POST /staff "${JSON[@]}" -H "Idempotency-Key: wes" \
  -d '{"name":"Wes","role":"waiter","pin":"2468"}')"
WES_ID=$(sql "SELECT id FROM staff WHERE name = 'Wes'")
SIGNED=$(over "$REG" POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$WES_ID\",\"pin\":\"2468\"}")
WES=$(member "${SIGNED% *}" 'j["token"]' | tr -d '"')
as_wes() { post "$REG" "$@" -H "X-Staff-Session: $WES"; }
OPEN=$(as_wes /orders '{"type":"dine_in","tableId":"t1","covers":2,"lines":[{"productId":"bowl","quantity":1}]}')
check_eq "the table's open order" 201 "${OPEN##* }"
ORDER=$(member "${OPEN% *}" 'j["id"]' | tr -d '"')

# --- table 1 (confirm mode) files an order, a call twice and a bill
FILED=$(post "$TAB1" /service-requests '{"kind":"order","lines":[{"productId":"bowl","quantity":2,"notes":"sin cebolla"}],"note":" Somos 4 "}')
check_eq "the tablet's order is filed and waits" '201|"pending"|"t1"|"Mesa 1"|"Somos 4"|null' \
  "${FILED##* }|$(member "${FILED% *}" 'j["status"]')|$(member "${FILED% *}" 'j["tableId"]')|$(member "${FILED% *}" 'j["tableName"]')|$(member "${FILED% *}" 'j["note"]')|$(member "${FILED% *}" 'j["orderId"]')"
check_eq "its items are named for the staff" '[["bowl","Rice bowl",2,"sin cebolla"]]' \
  "$(member "${FILED% *}" '[[i["productId"],i["name"],i["quantity"],i["notes"]] for i in j["items"]]')"
REQ_ORDER=$(member "${FILED% *}" 'j["id"]' | tr -d '"')
CALL=$(post "$TAB1" /service-requests '{"kind":"call"}')
check_eq "a call" '201|"call"' "${CALL##* }|$(member "${CALL% *}" 'j["kind"]')"
REQ_CALL=$(member "${CALL% *}" 'j["id"]' | tr -d '"')
AGAIN=$(post "$TAB1" /service-requests '{"kind":"call","tableId":"t1"}')
check_eq "calling again while one is pending is the same call" "201|\"$REQ_CALL\"" \
  "${AGAIN##* }|$(member "${AGAIN% *}" 'j["id"]')"
BILL=$(post "$TAB1" /service-requests '{"kind":"bill"}')
REQ_BILL=$(member "${BILL% *}" 'j["id"]' | tr -d '"')
check_eq "a bill is a new request" "201|1" "${BILL##* }|$([[ $REQ_BILL != "$REQ_CALL" ]] && echo 1)"
check_eq "a tablet asks only for its own table" "403" "$(code_of post "$TAB1" /service-requests '{"kind":"call","tableId":"t2"}')"
check_eq "a tablet cannot list the inbox" "403" "$(code_of over "$TAB1" GET /service-requests)"
check_eq "one created event per request" 3 "$(sql "SELECT COUNT(*) FROM event WHERE type = 'service_request.created'")"
INBOX=$(over "$REG" GET "/service-requests?status=pending" -H "X-Staff-Session: $WES")
check_eq "the waiter's inbox, oldest first" "200|[\"$REQ_ORDER\",\"$REQ_CALL\",\"$REQ_BILL\"]" \
  "${INBOX##* }|$(member "${INBOX% *}" '[r["id"] for r in j]')"

# --- the waiter accepts the order into the table's open order, then sends it
ACCEPTED=$(as_wes "/service-requests/$REQ_ORDER/accept" '')
check_eq "accepted into the open order, unsent" "200|\"accepted\"|\"$ORDER\"|false|[]" \
  "${ACCEPTED##* }|$(member "${ACCEPTED% *}" 'j["request"]["status"]')|$(member "${ACCEPTED% *}" 'j["order"]["id"]')|$(member "${ACCEPTED% *}" 'j["request"]["sent"]')|$(member "${ACCEPTED% *}" 'j["printErrors"]')"
check_eq "the order has its line and the guest's" '[[1,null],[2,null]]|2' \
  "$(member "${ACCEPTED% *}" '[[i["quantity"],i["sentAt"]] for i in j["order"]["items"]]')|$(member "${ACCEPTED% *}" 'j["order"]["covers"]')"
check_eq "nothing printed yet" 0 "$(received | wc -l)"
SENT=$(as_wes "/orders/$ORDER/send" '{}')
check_eq "the waiter sends it" "200|[]" "${SENT##* }|$(member "${SENT% *}" 'j["printErrors"]')"
wait_lines 1
check_contains "its ticket reaches the printer" "2x Rice bowl" "$(printed_text 1)"
check_eq "accepting it again" 409 "$(code_of as_wes "/service-requests/$REQ_ORDER/accept" '')"

# --- table 2 (kitchen mode): sent on filing; then a shortage leaves one pending
KITCHEN=$(post "$TAB2" /service-requests '{"kind":"order","covers":3,"lines":[{"productId":"bowl","quantity":1}]}')
check_eq "straight to the kitchen" '201|"accepted"|true|null' \
  "${KITCHEN##* }|$(member "${KITCHEN% *}" 'j["status"]')|$(member "${KITCHEN% *}" 'j["sent"]')|$(member "${KITCHEN% *}" 'j["handledBy"]')"
REQ_KITCHEN=$(member "${KITCHEN% *}" 'j["id"]' | tr -d '"')
KITCHEN_ORDER=$(member "${KITCHEN% *}" 'j["orderId"]' | tr -d '"')
check_eq "a new dine-in order for table 2 with the guest's covers" "dine_in|t2|3|1" \
  "$(sql "SELECT type || '|' || table_id || '|' || covers || '|' || (SELECT COUNT(*) FROM order_item WHERE order_id = orders.id AND sent_at IS NOT NULL) FROM orders WHERE id = '$KITCHEN_ORDER'")"
wait_lines 2
check_contains "its ticket printed on filing" "1x Rice bowl" "$(printed_text 2)"
sql "UPDATE ingredient SET on_hand_milli = 10000 WHERE id = 'rice'"
SHORT=$(post "$TAB2" /service-requests '{"kind":"order","lines":[{"productId":"bowl","quantity":1}]}')
check_eq "a shortage leaves it pending for the staff" '201|"pending"|false' \
  "${SHORT##* }|$(member "${SHORT% *}" 'j["status"]')|$(member "${SHORT% *}" 'j["sent"]')"
REQ_SHORT=$(member "${SHORT% *}" 'j["id"]' | tr -d '"')
check_eq "nothing more printed" 2 "$(received | wc -l)"
WARNED=$(as_wes "/service-requests/$REQ_SHORT/accept" '')
check_eq "the waiter is warned" '409|"insufficient_stock"|["rice"]' \
  "${WARNED##* }|$(member "${WARNED% *}" 'j["error"]["code"]')|$(member "${WARNED% *}" '[s["ingredientId"] for s in j["error"]["details"]["shortages"]]')"
check_eq "still pending" pending "$(sql "SELECT status FROM service_request WHERE id = '$REQ_SHORT'")"
CONFIRMED=$(as_wes "/service-requests/$REQ_SHORT/accept" '{"confirmLowStock":true}')
check_eq "confirmed, accepted and sent" "200|true|\"$KITCHEN_ORDER\"|\"$WES_ID\"" \
  "${CONFIRMED##* }|$(member "${CONFIRMED% *}" 'j["request"]["sent"]')|$(member "${CONFIRMED% *}" 'j["order"]["id"]')|$(member "${CONFIRMED% *}" 'j["request"]["handledBy"]')"
wait_lines 3
check_contains "its ticket printed after the commit" "1x Rice bowl" "$(printed_text 3)"
check_eq "rice went below zero" -50000 "$(sql "SELECT on_hand_milli FROM ingredient WHERE id = 'rice'")"

# --- dismissing the call
DISMISSED=$(as_wes "/service-requests/$REQ_CALL/dismiss" '')
check_eq "the call is dismissed by the waiter" "200|\"dismissed\"|\"Wes\"" \
  "${DISMISSED##* }|$(member "${DISMISSED% *}" 'j["status"]')|$(member "${DISMISSED% *}" 'j["handledByName"]')"
check_eq "dismissing it again" 409 "$(code_of as_wes "/service-requests/$REQ_CALL/dismiss" '')"
NEXT=$(post "$TAB1" /service-requests '{"kind":"call"}')
check_eq "the next call is a new request" 1 "$([[ $(member "${NEXT% *}" 'j["id"]' | tr -d '"') != "$REQ_CALL" ]] && echo 1)"

# --- what the sockets heard
for _ in $(seq 1 100); do grep -q 'service_request.dismissed' "$REG_OUT" && grep -q "\"id\":\"$REQ_CALL\".*dismissed\|dismissed.*\"id\":\"$REQ_CALL\"" "$TAB_OUT" && break; sleep 0.1; done
sleep 0.3
events_of() {  # socket output file, then a Python expression over the list `f` of event frames
  python3 -c 'import json,sys; f=[json.loads(l) for l in open(sys.argv[1]) if l.startswith("{") and json.loads(l).get("type")=="event"]; print(json.dumps(eval(sys.argv[2]), separators=(",",":")))' "$1" "$2"
}
check_eq "the register hears each request's alert" '["tablet_order","call","bill","tablet_order","tablet_order","call"]' \
  "$(events_of "$REG_OUT" '[e["alert"]["kind"] for e in f if e["event"]=="service_request.created"]')"
check_eq "and table 2's automatic send, in order" '["service_request.created","order.created","service_request.accepted","order.sent","service_request.sent"]' \
  "$(events_of "$REG_OUT" "[e[\"event\"] for e in f if e[\"entity\"] in (\"order\",\"service_request\") and e[\"id\"] in (\"$REQ_KITCHEN\",\"$KITCHEN_ORDER\")][:5]")"
check_eq "and the dismissal" "[\"$REQ_CALL\"]" \
  "$(events_of "$REG_OUT" '[e["id"] for e in f if e["event"]=="service_request.dismissed"]')"
check_eq "the tablet hears its own table's requests" 1 \
  "$(events_of "$TAB_OUT" "int(\"$REQ_CALL\" in [e[\"id\"] for e in f] and \"$REQ_ORDER\" in [e[\"id\"] for e in f])")"
check_eq "and nothing of table 2" "[]" \
  "$(events_of "$TAB_OUT" "[e[\"id\"] for e in f if e[\"id\"] in (\"$REQ_KITCHEN\",\"$REQ_SHORT\",\"$KITCHEN_ORDER\")]")"
check_eq "nor any request's contents" "[]" "$(events_of "$TAB_OUT" '[e for e in f if "data" in e or "alert" in e]')"
check_eq "both sockets stayed open" "0|0" "$(grep -c '^closed' "$REG_OUT")|$(grep -c '^closed' "$TAB_OUT")"

kill "$REG_SOCKET" "$TAB_SOCKET" 2>/dev/null
wait "$REG_SOCKET" "$TAB_SOCKET" 2>/dev/null
stop_hub
finish
