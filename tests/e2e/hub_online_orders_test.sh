#!/usr/bin/env bash
# Black-box test of the online pre-orders on `kelpo hub`: a pre-order stored as the online
# plugin's intake stores it is listed for the registers, rejected with a reason (once), and the
# rejection's event is in the log; the plugin list answers for the plugins this build runs.
# Usage: hub_online_orders_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_online_orders_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"

JSON=(-H "Content-Type: application/json")
staff_call() {  # session token, method, path, curl arguments; prints "body status"
  local session=$1
  shift
  local_call "$@" -H "X-Staff-Session: $session"
}

start_hub
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" "201" "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" -o /dev/null | tr -d ' ')"
ANA=$(sql "SELECT id FROM staff WHERE name = 'Ana'")
SIGNED=$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$ANA\",\"pin\":\"0123\"}")
OWNER=$(member "${SIGNED% *}" 'j["token"]' | tr -d '"')

# --- a pre-order as the intake stores it, received a minute ago
NOW_MS=$(($(date +%s) * 1000))
sql "INSERT INTO plugin_kelpo_online_order (id, number, customer_name, customer_phone,
       customer_email, pickup_at, notes, lines, total_cents, placed_at, received_at, updated_at)
     VALUES ('01JONLINE0000000000000001', 31, 'Lupe', '555-0101', 'lupe@example.com', NULL,
       'sin cebolla', '[{\"productId\":\"p1\",\"quantity\":2,\"sizeId\":null,\"options\":null,\"ingredients\":[],\"notes\":null,\"name\":\"Sopa\"}]',
       4800, $((NOW_MS - 61000)), $((NOW_MS - 60000)), $((NOW_MS - 60000)))"
LIST=$(staff_call "$OWNER" GET /online-orders)
check_eq "the list answers 200" 200 "${LIST##* }"
LIST=${LIST% *}
check_eq "the plugin is off without its row" false "$(member "$LIST" 'j["enabled"]')"
check_eq "the pre-order is listed as pending" '[["01JONLINE0000000000000001",31,"pending"]]' \
  "$(member "$LIST" '[[o["id"], o["number"], o["status"]] for o in j["orders"]]')"
check_eq "its members in declared order" \
  '["id","number","status","customer","customerEmail","pickupAt","notes","lines","totalCents","orderId","readyAt","rejectReason","placedAt","receivedAt"]' \
  "$(member "$LIST" 'list(j["orders"][0])')"
check_eq "its line with the dish's name" '{"productId":"p1","quantity":2,"sizeId":null,"options":null,"ingredients":[],"notes":null,"name":"Sopa"}' \
  "$(member "$LIST" 'j["orders"][0]["lines"][0]')"
check_eq "no session, no list" 401 "$(local_call GET /online-orders -o /dev/null | tr -d ' ')"

# --- rejecting it
REJECT=$(staff_call "$OWNER" POST /online-orders/01JONLINE0000000000000001/reject "${JSON[@]}" \
  -H "Idempotency-Key: reject-1" -d '{"reason":"  Se acabó la sopa  "}')
check_eq "the rejection answers 200" 200 "${REJECT##* }"
check_eq "rejected with the trimmed reason" '["rejected","Se acab\u00f3 la sopa"]' \
  "$(member "${REJECT% *}" '[j["status"], j["rejectReason"]]')"
check_eq "the same key replays the answer" "$REJECT" \
  "$(staff_call "$OWNER" POST /online-orders/01JONLINE0000000000000001/reject "${JSON[@]}" \
    -H "Idempotency-Key: reject-1" -d '{"reason":"  Se acabó la sopa  "}')"
AGAIN=$(staff_call "$OWNER" POST /online-orders/01JONLINE0000000000000001/reject "${JSON[@]}" \
  -H "Idempotency-Key: reject-2" -d '{"reason":"otra vez"}')
check_eq "a second answer is refused" \
  '{"error":{"code":"online_order_answered","details":{"status":"rejected"},"message":"Someone already answered this order"}} 409' \
  "$AGAIN"
check_eq "one online_order.updated event" \
  "online_order.updated|online_order|01JONLINE0000000000000001|$ANA|{\"id\":\"01JONLINE0000000000000001\",\"reason\":\"Se acabó la sopa\",\"status\":\"rejected\"}" \
  "$(sql "SELECT type || '|' || entity || '|' || entity_id || '|' || staff_id || '|' || payload FROM event WHERE type LIKE 'online_order.%'")"
check_eq "a blank reason is refused before the lookup" 422 \
  "$(staff_call "$OWNER" POST /online-orders/nope/reject "${JSON[@]}" -H "Idempotency-Key: reject-3" \
    -d '{"reason":"   "}' -o /dev/null | tr -d ' ')"

# --- the plugins of this build, and a restart keeps the answered pre-order on the list
PLUGINS=$(staff_call "$OWNER" GET /plugins)
check_eq "the plugin list answers 200" 200 "${PLUGINS##* }"
stop_hub
start_hub
LIST=$(staff_call "$OWNER" GET /online-orders)
check_eq "after a restart the rejected pre-order is listed" '[["01JONLINE0000000000000001","rejected"]] 200' \
  "$(member "${LIST% *}" '[[o["id"], o["status"]] for o in j["orders"]]') ${LIST##* }"
stop_hub
finish
