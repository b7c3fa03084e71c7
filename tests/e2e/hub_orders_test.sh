#!/usr/bin/env bash
# Black-box test of the order routes on `kelpo hub`: a cart with a size, an option and a removal
# is quoted; a dine-in order is created for a table (a repeat of its key answers the same
# order); its lines are replaced keeping a line the kitchen already has; a second order is
# merged into it.
# Usage: hub_orders_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_orders_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"

start_hub
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":false,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" -o /dev/null | tr -d ' ')"
OWNER=$(sign_in "$(sql "SELECT id FROM staff WHERE name = 'Ana'")" 0123)
IVA=$(sql "SELECT id FROM tax_rate WHERE name = 'IVA'")
CAT=$(staff_call "$OWNER" POST /categories "${JSON[@]}" -H "Idempotency-Key: cat" -d '{"name":"Cafe"}')
CAFE=$(member "${CAT% *}" 'j["id"]' | tr -d '"')
# Ingredients, the area and the table come straight into the store: their routes are elsewhere.
sql "INSERT INTO ingredient (id, name, base_unit, created_at, updated_at)
     VALUES ('i-milk', 'Leche', 'ml', 0, 0), ('i-syrup', 'Vainilla', 'ml', 0, 0);
     INSERT INTO area (id, name) VALUES ('a1', 'Sala');
     INSERT INTO dining_table (id, area_id, name, sort) VALUES ('t1', 'a1', 'Mesa 1', 1)"
PAGE="{\"name\":\"Latte\",\"categoryId\":\"$CAFE\",\"taxRateId\":\"$IVA\",
  \"sizes\":[{\"name\":\"Chico\"},{\"name\":\"Grande\"}],
  \"lines\":[{\"ingredientId\":\"i-milk\",\"qtys\":[200000,300000],\"removable\":true}],
  \"groups\":[{\"name\":\"Jarabe\",\"minSelect\":0,\"options\":[
    {\"ingredientId\":\"i-syrup\",\"label\":\"Vainilla\",\"qtys\":[10000,15000],\"priceDeltaCents\":700}]}],
  \"pricesCents\":[4000,5200]}"
MADE=$(staff_call "$OWNER" POST /products/page "${JSON[@]}" -H "Idempotency-Key: page-1" -d "$PAGE")
check_eq "a product page" 201 "${MADE##* }"
LATTE=$(member "${MADE% *}" 'j["product"]["id"]' | tr -d '"')
READ=$(staff_call "$OWNER" GET "/products/$LATTE/page")
GRANDE=$(member "${READ% *}" 'j["recipe"]["sizes"][1]["id"]' | tr -d '"')
SYRUP=$(member "${READ% *}" 'j["recipe"]["groups"][0]["options"][0]["id"]' | tr -d '"')

# --- quote: two Grande with syrup and without milk: (5200 + 700) x 2 = 11800, 16 % tax 1888
LINE="{\"productId\":\"$LATTE\",\"quantity\":2,\"sizeId\":\"$GRANDE\",\"options\":[{\"lineId\":\"$SYRUP\"}],\"ingredients\":[{\"ingredientId\":\"i-milk\",\"change\":\"remove\"}],\"notes\":\"  tibio \"}"
QUOTE=$(staff_call "$OWNER" POST /orders/quote "${JSON[@]}" -d "{\"lines\":[$LINE]}")
check_eq "the quote prices" 200 "${QUOTE##* }"
check_eq "its amounts" '[5900,11800,1888,13688]' \
  "$(member "${QUOTE% *}" '[j["lines"][0]["unitPriceCents"], j["subtotalCents"], j["taxCents"], j["totalCents"]]')"
check_eq "its display" '[["Grande","Vainilla"],[["Leche","remove"]],"tibio"]' \
  "$(member "${QUOTE% *}" '[[m["name"] for m in j["lines"][0]["modifiers"]], [[i["name"], i["change"]] for i in j["lines"][0]["ingredients"]], j["lines"][0]["notes"]]')"
check_eq "nothing was stored" 0 "$(sql "SELECT COUNT(*) FROM orders")"

# --- create for the table; the same key again answers the same order
ORDER="{\"type\":\"dine_in\",\"tableId\":\"t1\",\"covers\":2,\"lines\":[$LINE,{\"productId\":\"$LATTE\",\"quantity\":1,\"sizeId\":\"$GRANDE\"}]}"
ONE=$(staff_call "$OWNER" POST /orders "${JSON[@]}" -H "Idempotency-Key: order-1" -d "$ORDER")
check_eq "the order is created" 201 "${ONE##* }"
ID=$(member "${ONE% *}" 'j["id"]' | tr -d '"')
check_eq "numbered 1 for the table, 11800 + 5200 and their tax" '["1","Mesa 1",17000,2720,19720]' \
  "$(member "${ONE% *}" '[j["number"], j["tableName"], j["subtotalCents"], j["taxCents"], j["totalCents"]]')"
TWO=$(staff_call "$OWNER" POST /orders "${JSON[@]}" -H "Idempotency-Key: order-1" -d "$ORDER")
check_eq "the repeat answers the same order" "$ID" "$(member "${TWO% *}" 'j["id"]' | tr -d '"')"
BUSY=$(staff_call "$OWNER" POST /orders "${JSON[@]}" -H "Idempotency-Key: order-2" -d "$ORDER")
check_eq "the table is taken" '409 "table_occupied"' "${BUSY##* } $(member "${BUSY% *}" 'j["error"]["code"]')"
check_eq "one order, one event" "1 1" \
  "$(sql "SELECT COUNT(*) FROM orders") $(sql "SELECT COUNT(*) FROM event WHERE type = 'order.created'")"

# --- replace: the first line went to the kitchen; keep it last, drop the second, add one
SENT=$(member "${ONE% *}" 'j["items"][0]["id"]' | tr -d '"')
sql "UPDATE order_item SET sent_at = 1, kitchen_status = 'new' WHERE id = '$SENT'"
NEW="{\"type\":\"dine_in\",\"tableId\":\"t1\",\"lines\":[{\"productId\":\"$LATTE\",\"quantity\":3,\"sizeId\":\"$GRANDE\",\"options\":[]},{\"productId\":\"$LATTE\",\"quantity\":1,\"itemId\":\"$SENT\"}]}"
PUT=$(staff_call "$OWNER" PUT "/orders/$ID" "${JSON[@]}" -d "$NEW")
check_eq "the lines are replaced" 200 "${PUT##* }"
check_eq "the sent line kept its quantity, last" '[[3,false],[2,true]]' \
  "$(member "${PUT% *}" '[[i["quantity"], i["sentAt"] is not None] for i in j["items"]]')"
check_eq "15600 + 11800" 27400 "$(member "${PUT% *}" 'j["subtotalCents"]')"
GONE=$(staff_call "$OWNER" PUT "/orders/$ID" "${JSON[@]}" -d "{\"type\":\"dine_in\",\"tableId\":\"t1\",\"lines\":[{\"productId\":\"$LATTE\",\"quantity\":1,\"sizeId\":\"$GRANDE\"}]}")
check_eq "a sent line cannot be left out" "409 \"$SENT\"" "${GONE##* } $(member "${GONE% *}" 'j["error"]["details"]["itemId"]')"

# --- merge a takeout order into it
TAKE=$(staff_call "$OWNER" POST /orders "${JSON[@]}" -H "Idempotency-Key: order-3" \
  -d "{\"type\":\"takeout\",\"covers\":1,\"lines\":[{\"productId\":\"$LATTE\",\"quantity\":1,\"sizeId\":\"$GRANDE\"}]}")
check_eq "the second order is numbered 2" '[201,"2"]' "[${TAKE##* },$(member "${TAKE% *}" 'j["number"]')]"
OTHER=$(member "${TAKE% *}" 'j["id"]' | tr -d '"')
MERGED=$(staff_call "$OWNER" POST "/orders/$ID/merge" "${JSON[@]}" -H "Idempotency-Key: merge-1" -d "{\"fromOrderId\":\"$OTHER\"}")
check_eq "the orders merge" 200 "${MERGED##* }"
check_eq "three lines, 32600, covers 1" '[3,32600,1]' \
  "$(member "${MERGED% *}" '[len(j["items"]), j["subtotalCents"], j["covers"]]')"
LIST=$(staff_call "$OWNER" GET "/orders?status=open")
check_eq "one open order is listed" '[["1","Mesa 1",6,"new"]]' \
  "$(member "${LIST% *}" '[[o["number"], o["tableName"], o["itemCount"], o["kitchenStatus"]] for o in j]')"
check_eq "the other is merged" '"merged"' \
  "$(staff_call "$OWNER" GET "/orders/$OTHER" | sed 's/ [0-9]*$//' | member_stdin 'j["status"]')"

stop_hub
finish
