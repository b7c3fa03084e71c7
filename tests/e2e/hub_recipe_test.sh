#!/usr/bin/env bash
# Black-box test of product pages on `kelpo hub`: a product made from its page with sizes, a
# base line and a choice group shows them on the menu; a recipe edit; a copy made twice with one
# Idempotency-Key is made once.
# Usage: hub_recipe_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_recipe_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"

start_hub
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" -o /dev/null | tr -d ' ')"
OWNER=$(sign_in "$(sql "SELECT id FROM staff WHERE name = 'Ana'")" 0123)
CAT=$(staff_call "$OWNER" POST /categories "${JSON[@]}" -H "Idempotency-Key: cat" -d '{"name":"Cafe"}')
check_eq "a category" 201 "${CAT##* }"
CAFE=$(member "${CAT% *}" 'j["id"]' | tr -d '"')
# The ingredients come straight into the store: their own routes are another part of the hub.
sql "INSERT INTO ingredient (id, name, base_unit, cost_microcents, created_at, updated_at)
     VALUES ('i-milk', 'Leche', 'ml', 2000, 0, 0), ('i-syrup', 'Vainilla', 'ml', 5000, 0, 0)"

PAGE="{\"name\":\"Latte\",\"categoryId\":\"$CAFE\",\"taxRateId\":null,
  \"sizes\":[{\"name\":\"Chico\"},{\"name\":\"Grande\"}],
  \"lines\":[{\"ingredientId\":\"i-milk\",\"qtys\":[200000,300000],\"removable\":true}],
  \"groups\":[{\"name\":\"Jarabe\",\"minSelect\":0,\"maxSelect\":1,\"options\":[
    {\"ingredientId\":\"i-syrup\",\"qtys\":[10000,15000],\"priceDeltaCents\":700}]}],
  \"pricesCents\":[4000,5200]}"
MADE=$(staff_call "$OWNER" POST /products/page "${JSON[@]}" -H "Idempotency-Key: page-1" -d "$PAGE")
check_eq "a product page is created" 201 "${MADE##* }"
LATTE=$(member "${MADE% *}" 'j["product"]["id"]' | tr -d '"')
check_eq "untaxed as sent, priced at its first size" '[null,4000]' \
  "$(member "${MADE% *}" '[j["product"]["taxRateId"], j["product"]["priceCents"]]')"
check_eq "four events for the create" "product.created,product.updated,recipe.updated,product.updated" \
  "$(sql "SELECT group_concat(type) FROM (SELECT type FROM event WHERE type IN ('product.created','product.updated','recipe.updated') ORDER BY seq)")"

MENU=$(staff_call "$OWNER" GET /menu)
check_eq "the menu shows the sizes with their prices" '[["Chico",4000],["Grande",5200]]' \
  "$(member "${MENU% *}" '[[s["name"], s["priceCents"]] for p in j["products"] if p["name"] == "Latte" for s in p["sizes"]]')"
check_eq "and the Sin choice and the syrup group" '[["Leche"],[["Jarabe",["Vainilla"]]],true]' \
  "$(member "${MENU% *}" '[([o["name"] for o in p["ingredientOptions"]], [[g["name"], [o["name"] for o in g["options"]]] for g in p["choiceGroups"]], p["tracksInventory"]) for p in j["products"] if p["name"] == "Latte"][0]')"

# --- a recipe edit: more milk in Chico, the same rows kept
READ=$(staff_call "$OWNER" GET "/products/$LATTE/page")
check_eq "the page reads" 200 "${READ##* }"
CHICO=$(member "${READ% *}" 'j["recipe"]["sizes"][0]["id"]' | tr -d '"')
GRANDE=$(member "${READ% *}" 'j["recipe"]["sizes"][1]["id"]' | tr -d '"')
MILK=$(member "${READ% *}" 'j["recipe"]["lines"][0]["id"]' | tr -d '"')
EDIT="{\"name\":\"Latte\",\"categoryId\":\"$CAFE\",
  \"sizes\":[{\"id\":\"$CHICO\",\"name\":\"Chico\"},{\"id\":\"$GRANDE\",\"name\":\"Grande\"}],
  \"lines\":[{\"id\":\"$MILK\",\"ingredientId\":\"i-milk\",\"qtys\":[250000,300000]}],
  \"pricesCents\":[4100,5200]}"
SAVED=$(staff_call "$OWNER" PUT "/products/$LATTE/page" "${JSON[@]}" -d "$EDIT")
check_eq "the page saves" 200 "${SAVED##* }"
check_eq "the line kept its id with its new quantity" "250000" \
  "$(sql "SELECT qty_milli FROM recipe_line_qty WHERE line_id = '$MILK' AND size_id = '$CHICO'")"
check_eq "the dropped group is archived" 1 \
  "$(sql "SELECT COUNT(*) FROM recipe_group WHERE archived_at IS NOT NULL")"

# --- a copy, asked twice with one key
ONE=$(staff_call "$OWNER" POST "/products/$LATTE/duplicate" -H "Idempotency-Key: dup-1")
TWO=$(staff_call "$OWNER" POST "/products/$LATTE/duplicate" -H "Idempotency-Key: dup-1")
check_eq "the copy is made" '[201,"Latte (copia)"]' \
  "[${ONE##* },$(member "${ONE% *}" 'j["product"]["name"]')]"
check_eq "the repeat answers the same copy" "$(member "${ONE% *}" 'j["product"]["id"]')" \
  "$(member "${TWO% *}" 'j["product"]["id"]')"
check_eq "one copy exists" 1 "$(sql "SELECT COUNT(*) FROM product WHERE name = 'Latte (copia)'")"
check_eq "with its own prices" "4100,5200" \
  "$(sql "SELECT group_concat(price_cents) FROM (SELECT psp.price_cents FROM product_size_price psp JOIN product p ON p.id = psp.product_id JOIN recipe_size s ON s.id = psp.size_id WHERE p.name = 'Latte (copia)' ORDER BY s.sort)")"

stop_hub
finish
