#!/usr/bin/env bash
# Black-box test of sending an order to the kitchen on `kelpo hub`: an order seeded in the
# database is refused with its shortages while the stock policy warns, goes through once the
# cashier confirms, deducts its stock, and its kitchen ticket reaches a loopback TCP printer under
# the work area's heading.
# Usage: hub_send_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_send_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"
command -v sqlite3 >/dev/null || skip_test "needs sqlite3"

JSON=(-H "Content-Type: application/json")
staff_call() {
  local session=$1
  shift
  local_call "$@" -H "X-Staff-Session: $session"
}
received() { [[ -f $PRINTED ]] && cat "$PRINTED" || true; }
wait_lines() {  # count: waits until the printer has recorded that many connections
  for _ in $(seq 1 100); do
    [[ $(received | wc -l) -ge $1 ]] && return
    sleep 0.05
  done
}

start_loopback_printer
PORT=$PRINTER_PORT

start_hub
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"en","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" | tail -c 3)"
ANA=$(sql "SELECT id FROM staff WHERE name = 'Ana'")
SIGNED=$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$ANA\",\"pin\":\"0123\"}")
OWNER=$(member "${SIGNED% *}" 'j["token"]' | tr -d '"')

# A printer for the fallback work area, and a warning stock policy.
add_line_printer "$OWNER" "$PORT"
check_eq "stock policy warns" 200 "$(staff_call "$OWNER" PATCH /settings/inventory "${JSON[@]}" \
  -d '{"stockPolicy":"warn","deductOn":"sent"}' | tail -c 3)"

# A dish of 120 g of rice with 100 g in stock, and an open order of two of them.
CATEGORY=$(sql "SELECT id FROM category LIMIT 1")
[[ -n $CATEGORY ]] || { sql "INSERT INTO category (id, name, color, created_at) VALUES ('cat', 'Food', '#000', 1)"; CATEGORY=cat; }
sql "INSERT INTO ingredient (id, name, base_unit, on_hand_milli, cost_microcents, created_at, updated_at)
       VALUES ('rice', 'Rice', 'g', 100, 0, 1, 1);
     INSERT INTO recipe (id, name, created_at, updated_at) VALUES ('r-bowl', 'Bowl', 1, 1);
     INSERT INTO recipe_size (id, recipe_id, name, sort) VALUES ('s-bowl', 'r-bowl', '', 0);
     INSERT INTO recipe_line (id, recipe_id, ingredient_id) VALUES ('l-rice', 'r-bowl', 'rice');
     INSERT INTO recipe_line_qty (line_id, size_id, qty_milli) VALUES ('l-rice', 's-bowl', 60);
     INSERT INTO product (id, category_id, name, price_cents, recipe_id, created_at, updated_at)
       VALUES ('bowl', '$CATEGORY', 'Rice bowl', 900, 'r-bowl', 1, 1);
     INSERT INTO orders (id, number, type, status, staff_id, created_at, updated_at)
       VALUES ('o1', '41', 'takeout', 'open', '$ANA', 1, 1);
     INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
       subtotal_cents, tax_cents, recipe_size_id)
       VALUES ('o1-a', 'o1', 'bowl', 'Rice bowl', 2, 900, 1800, 0, 's-bowl');"

WARNED=$(staff_call "$OWNER" POST /orders/o1/send "${JSON[@]}" -H "Idempotency-Key: s1" -d '{}')
check_eq "a warning shortage answers 409" 409 "${WARNED##* }"
check_eq "insufficient_stock" '"insufficient_stock"' "$(member "${WARNED% *}" 'j["error"]["code"]')"
check_eq "the shortage is listed" '[["rice",100,120,"warn"]]' \
  "$(member "${WARNED% *}" '[[s["ingredientId"],s["onHandMilli"],s["neededMilli"],s["policy"]] for s in j["error"]["details"]["shortages"]]')"
check_eq "nothing was sent" 0 "$(sql "SELECT COUNT(*) FROM order_item WHERE sent_at IS NOT NULL")"

SENT=$(staff_call "$OWNER" POST /orders/o1/send "${JSON[@]}" -H "Idempotency-Key: s2" \
  -d '{"confirmLowStock":true}')
check_eq "confirmed, it is sent" 200 "${SENT##* }"
check_eq "the sent lines" '["o1-a"]' "$(member "${SENT% *}" 'j["sentItemIds"]')"
check_eq "rice ran out and the bowl went off sale" '["bowl"]' "$(member "${SENT% *}" 'j["eightySixed"]')"
check_eq "no print errors" '[]' "$(member "${SENT% *}" 'j["printErrors"]')"
check_eq "the line went to the work area" "$STATION" "$(sql "SELECT station_id FROM order_item WHERE id = 'o1-a'")"
check_eq "the stock went below zero" -20 "$(sql "SELECT on_hand_milli FROM ingredient WHERE id = 'rice'")"
check_eq "one order.sent event" 1 "$(sql "SELECT COUNT(*) FROM event WHERE type = 'order.sent'")"

wait_lines 1
TICKET=$(received | tail -n 1)
check_contains "the ticket carries the work area's heading" "$(printf 'HOT LINE' | xxd -p)" "$TICKET"
check_contains "the ticket carries the dish" "$(printf '2x Rice bowl' | xxd -p)" "$TICKET"

REPLAY=$(staff_call "$OWNER" POST /orders/o1/send "${JSON[@]}" -H "Idempotency-Key: s2" \
  -d '{"confirmLowStock":true}')
check_eq "the same key replays the answer" 200 "${REPLAY##* }"
sleep 0.3
check_eq "and prints nothing again" 1 "$(received | wc -l)"
AGAIN=$(staff_call "$OWNER" POST /orders/o1/send "${JSON[@]}" -H "Idempotency-Key: s3" -d '{}')
check_eq "a new send finds nothing" '"nothing_to_send"' "$(member "${AGAIN% *}" 'j["error"]["code"]')"

stop_hub
finish
