#!/usr/bin/env bash
# Black-box test of stock on `kelpo hub`: an ingredient in a category with its opening stock, a
# purchase at a weighted-average cost, a count, waste, the movement list, and the stock, usage
# and food-cost reports over the running hub. Figures are worked by hand in the comments.
# Usage: hub_inventory_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_inventory_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"

start_hub
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" -o /dev/null | tr -d ' ')"
OWNER=$(sign_in "$(sql "SELECT id FROM staff WHERE name = 'Ana'")" 0123)
FROM=$(($(date +%s%3N) - 1000))

# --- a category and two ingredients
CAT=$(staff_call "$OWNER" POST /ingredient-categories "${JSON[@]}" -H "Idempotency-Key: cat" -d '{"name":"Secos"}')
check_eq "a category" 201 "${CAT##* }"
SECOS=$(member "${CAT% *}" 'j["id"]' | tr -d '"')
# 10 kg of flour at 1 cent a gram (1,000,000 millionths of a cent).
MADE=$(staff_call "$OWNER" POST /ingredients "${JSON[@]}" -H "Idempotency-Key: flour" \
  -d "{\"name\":\"Harina\",\"categoryId\":\"$SECOS\",\"baseUnit\":\"g\",\"lowStockMilli\":5000000,\"costMicrocents\":1000000,\"initialStockMilli\":10000000}")
check_eq "an ingredient with its opening stock" '[201,10000000]' "[${MADE##* },$(member "${MADE% *}" 'j["onHandMilli"]')]"
FLOUR=$(member "${MADE% *}" 'j["id"]' | tr -d '"')
SALT_MADE=$(staff_call "$OWNER" POST /ingredients "${JSON[@]}" -H "Idempotency-Key: salt" \
  -d '{"name":"Sal","baseUnit":"g","lowStockMilli":1000000,"costMicrocents":300000}')
check_eq "an uncategorised one without stock" 201 "${SALT_MADE##* }"
SALT=$(member "${SALT_MADE% *}" 'j["id"]' | tr -d '"')

# --- a purchase of 10 kg for 200.00: 2 cents a gram, averaged with the 10 kg at 1 cent
BOUGHT=$(staff_call "$OWNER" POST /inventory/purchases "${JSON[@]}" -H "Idempotency-Key: buy" \
  -d "{\"lines\":[{\"ingredientId\":\"$FLOUR\",\"qtyMilli\":10000000,\"totalCostCents\":20000}],\"note\":\"Proveedor\"}")
check_eq "the purchase averages the cost" '[200,20000000,1500000]' \
  "[${BOUGHT##* },$(member "${BOUGHT% *}" '[j[0]["onHandMilli"], j[0]["costMicrocents"]]' | tr -d '[]')]"

# --- a count finds 19 kg; 0.5 kg is thrown away
COUNTED=$(staff_call "$OWNER" POST /inventory/counts "${JSON[@]}" -H "Idempotency-Key: count" \
  -d "{\"lines\":[{\"ingredientId\":\"$FLOUR\",\"countedMilli\":19000000}]}")
check_eq "the count sets the stock" '[200,19000000]' "[${COUNTED##* },$(member "${COUNTED% *}" 'j[0]["onHandMilli"]')]"
WASTED=$(staff_call "$OWNER" POST /inventory/waste "${JSON[@]}" -H "Idempotency-Key: waste" \
  -d "{\"lines\":[{\"ingredientId\":\"$FLOUR\",\"qtyMilli\":500000}],\"reason\":\"Se mojo\"}")
check_eq "waste takes it away" '[200,18500000]' "[${WASTED##* },$(member "${WASTED% *}" 'j[0]["onHandMilli"]')]"

MOVES=$(staff_call "$OWNER" GET "/inventory/movements?ingredientId=$FLOUR")
check_eq "the movements, newest first" \
  '[["waste",-500000],["count",-1000000],["purchase",10000000],["count",10000000]] 200' \
  "$(member "${MOVES% *}" '[[m["reason"], m["deltaMilli"]] for m in j]') ${MOVES##* }"
check_eq "the purchase keeps its unit cost" 2000000 \
  "$(member "${MOVES% *}" '[m["unitCostMicrocents"] for m in j if m["reason"] == "purchase"][0]')"

# --- a product that uses 100 g of flour, at 11.60 with 16 % tax included
TAX=$(sql "SELECT id FROM tax_rate")
MENU_CAT=$(staff_call "$OWNER" POST /categories "${JSON[@]}" -H "Idempotency-Key: mcat" -d '{"name":"Pan"}')
PAGE="{\"name\":\"Bolillo\",\"categoryId\":\"$(member "${MENU_CAT% *}" 'j["id"]' | tr -d '"')\",\"taxRateId\":\"$TAX\",
  \"sizes\":[{\"name\":\"Unico\"}],\"lines\":[{\"ingredientId\":\"$FLOUR\",\"qtys\":[100000]}],\"pricesCents\":[1160]}"
PRODUCT=$(staff_call "$OWNER" POST /products/page "${JSON[@]}" -H "Idempotency-Key: page" -d "$PAGE")
check_eq "a product page" 201 "${PRODUCT##* }"

# --- the reports
TO=$(($(date +%s%3N) + 1000))
# 18,500,000 thousandths at 1,500,000 millionths of a cent: 27,750 cents; salt has none and is low.
STOCK=$(staff_call "$OWNER" GET /reports/inventory/stock)
check_eq "the stock report" \
  "{\"lines\":[{\"ingredientId\":\"$FLOUR\",\"name\":\"Harina\",\"category\":\"Secos\",\"baseUnit\":\"g\",\"onHandMilli\":18500000,\"valueCents\":27750,\"isLow\":false},{\"ingredientId\":\"$SALT\",\"name\":\"Sal\",\"category\":null,\"baseUnit\":\"g\",\"onHandMilli\":0,\"valueCents\":0,\"isLow\":true}],\"totalValueCents\":27750} 200" \
  "$STOCK"
# The opening stock and the count are the variance: 10,000,000 - 1,000,000 at 1.5 cents a gram.
USAGE=$(staff_call "$OWNER" GET "/reports/inventory/usage?from=$FROM&to=$TO")
check_eq "the usage report reconciles" \
  "{\"from\":$FROM,\"to\":$TO,\"lines\":[{\"ingredientId\":\"$FLOUR\",\"name\":\"Harina\",\"baseUnit\":\"g\",\"openingMilli\":0,\"purchasedMilli\":10000000,\"soldMilli\":0,\"voidReturnedMilli\":0,\"wasteMilli\":-500000,\"varianceMilli\":9000000,\"closingMilli\":18500000,\"varianceCents\":13500}],\"totalVarianceCents\":13500} 200" \
  "$USAGE"
check_eq "an empty period is refused" '["to","before_from"] 422' \
  "$(R=$(staff_call "$OWNER" GET "/reports/inventory/usage?from=$TO&to=$TO"); echo "$(member "${R% *}" '[j["error"]["details"]["fields"][0]["field"], j["error"]["details"]["fields"][0]["code"]]') ${R##* }")"
# 100 g at 1.5 cents: 150; 1160 / 1.16 = 1000 net; 15 % food cost; 850 margin.
FOOD=$(staff_call "$OWNER" GET /reports/food-cost)
check_eq "the food-cost report" \
  '[{"name":"Bolillo","sizeName":null,"categoryName":"Pan","priceCents":1160,"netPriceCents":1000,"costCents":150,"foodCostBp":1500,"marginCents":850,"tracksInventory":true}] 200' \
  "$(member "${FOOD% *}" '[{k: v for k, v in l.items() if k != "productId"} for l in j]') ${FOOD##* }"

# --- a cashier reads none of them
CAL_MADE=$(staff_call "$OWNER" POST /staff "${JSON[@]}" -H "Idempotency-Key: cal" -d '{"name":"Cal","role":"cashier","pin":"2468"}')
CASHIER=$(sign_in "$(member "${CAL_MADE% *}" 'j["id"]' | tr -d '"')" 2468)
for path in /reports/inventory/stock /reports/food-cost "/reports/inventory/usage?from=1&to=2"; do
  R=$(staff_call "$CASHIER" GET "$path")
  check_eq "a cashier is refused $path" '"view_reports" 403' "$(member "${R% *}" 'j["error"]["details"]["permission"]') ${R##* }"
done

stop_hub
finish
