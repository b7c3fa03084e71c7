#!/usr/bin/env bash
# Black-box test of a shift on `kelpo hub`: opened with a float, a sale (seeded in the store: the
# order routes are another part of the hub), cash put in and taken out, the X report, the close
# with counted cash giving the Z report with over/short and its audit row, the report printed on
# a loopback printer, then the sales report and the CSV export of the day. Figures worked by hand.
# Usage: hub_shifts_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_shifts_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"

received() { [[ -f $PRINTED ]] && cat "$PRINTED" || true; }

start_loopback_printer
PORT=$PRINTER_PORT

start_hub
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":false,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" -o /dev/null | tr -d ' ')"
ANA=$(sql "SELECT id FROM staff WHERE name = 'Ana'")
OWNER=$(sign_in "$ANA" 0123)

# --- open with 100.00 in the drawer
OPENED=$(staff_call "$OWNER" POST /shifts "${JSON[@]}" -H "Idempotency-Key: open" -d '{"openingFloatCents":10000}')
check_eq "the shift opens" '[201,1,10000]' "[${OPENED##* },$(member "${OPENED% *}" '[j["number"], j["openingFloatCents"]]' | tr -d '[]')]"
SHIFT=$(member "${OPENED% *}" 'j["id"]' | tr -d '"')
AGAIN=$(staff_call "$OWNER" POST /shifts "${JSON[@]}" -H "Idempotency-Key: open-2" -d '{"openingFloatCents":1}')
check_eq "a second open is refused" '"shift_already_open" 409' "$(member "${AGAIN% *}" 'j["error"]["code"]') ${AGAIN##* }"

# A paid takeout order of 25.00 + 4.00 tax, paid 29.00 in cash, closed at 09:00 local time
# (15:00 UTC) on 2026-10-10.
CLOSED_AT=1791644400000
sql "INSERT INTO category (id, name, color, created_at) VALUES ('c-food', 'Comida', '#000000', 1);
     INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at)
       VALUES ('p-taco', 'c-food', 'Taco', 1250, 1, 1);
     INSERT INTO orders (id, number, type, status, staff_id, subtotal_cents, tax_cents, total_cents,
                         paid_cents, created_at, updated_at, closed_at, shift_id)
       VALUES ('o1', '1', 'takeout', 'paid', '$ANA', 2500, 400, 2900, 2900, $CLOSED_AT,
               $CLOSED_AT, $CLOSED_AT, '$SHIFT');
     INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
                             subtotal_cents, discount_cents, tax_cents, sort)
       VALUES ('i1', 'o1', 'p-taco', 'Taco', 2, 1250, 2500, 0, 400, 0);
     INSERT INTO payment (id, order_id, method, amount_cents, tip_cents, tendered_cents,
                          created_at, shift_id)
       VALUES ('pay1', 'o1', 'cash', 2900, 0, 3000, $CLOSED_AT, '$SHIFT');"

# --- cash in 20.00, cash out 15.00
IN=$(staff_call "$OWNER" POST "/shifts/$SHIFT/cash-movements" "${JSON[@]}" -H "Idempotency-Key: in" -d '{"kind":"in","amountCents":2000,"reason":"Cambio"}')
OUT=$(staff_call "$OWNER" POST "/shifts/$SHIFT/cash-movements" "${JSON[@]}" -H "Idempotency-Key: out" -d '{"kind":"out","amountCents":1500,"reason":"Proveedor"}')
check_eq "cash in and out" "201 201" "${IN##* } ${OUT##* }"
CURRENT=$(staff_call "$OWNER" GET /shifts/current)
check_eq "the current shift lists both movements" '[["in",2000],["out",1500]]' \
  "$(member "${CURRENT% *}" '[[m["kind"], m["amountCents"]] for m in j["movements"]]')"

# --- the X report: 100.00 + 29.00 + 20.00 - 15.00 = 134.00 expected in the drawer
X=$(staff_call "$OWNER" GET "/shifts/$SHIFT/report")
check_eq "the X report" '["X",1,2500,400,2900,13400,null,null] 200' \
  "$(member "${X% *}" '[j["kind"], j["sales"]["orders"], j["sales"]["netCents"], j["sales"]["taxCents"], j["sales"]["totalCents"], j["drawer"]["expectedCents"], j["drawer"]["countedCents"], j["drawer"]["overShortCents"]]') ${X##* }"

# --- the close: 133.00 counted, one peso short
Z=$(staff_call "$OWNER" POST "/shifts/$SHIFT/close" "${JSON[@]}" -H "Idempotency-Key: close" -d '{"countedCashCents":13300,"notes":"Cierre"}')
check_eq "the Z report" '["Z",13400,13300,-100] 200' \
  "$(member "${Z% *}" '[j["kind"], j["drawer"]["expectedCents"], j["drawer"]["countedCents"], j["drawer"]["overShortCents"]]') ${Z##* }"
check_eq "the close's audit row" '{"countedCents":13300,"expectedCents":13400,"number":1,"overShortCents":-100}' \
  "$(sql "SELECT details FROM audit_log WHERE action = 'shift.closed'")"
LATE=$(staff_call "$OWNER" POST "/shifts/$SHIFT/cash-movements" "${JSON[@]}" -H "Idempotency-Key: late" -d '{"kind":"in","amountCents":1,"reason":"x"}')
check_eq "a closed shift takes no cash" '"shift_closed" 409' "$(member "${LATE% *}" 'j["error"]["code"]') ${LATE##* }"

# --- the Z report on paper
NOTHING=$(staff_call "$OWNER" POST "/shifts/$SHIFT/report/print" -H "Idempotency-Key: print-0")
check_eq "no printer yet" '"no_receipt_printer" 409' "$(member "${NOTHING% *}" 'j["error"]["code"]') ${NOTHING##* }"
MADE=$(staff_call "$OWNER" POST /printers "${JSON[@]}" -H "Idempotency-Key: printer" \
  -d "{\"name\":\"Caja\",\"kind\":\"network\",\"address\":\"127.0.0.1:$PORT\",\"paperMm\":80}")
check_eq "a receipt printer" 201 "${MADE##* }"
check_eq "the report prints" 204 \
  "$(staff_call "$OWNER" POST "/shifts/$SHIFT/report/print" -H "Idempotency-Key: print-1" -o /dev/null | tr -d ' ')"
for _ in $(seq 1 100); do [[ $(received | wc -l) -ge 1 ]] && break; sleep 0.05; done
PAPER=$(received | head -n 1)
check_contains "the Spanish Z title" "$(printf 'CORTE Z #1\n' | xxd -p)" "$PAPER"
check_contains "the counted cash on 48 columns" "$(printf 'Contado%34s$133.00\n' '' | xxd -p | tr -d '\n')" "$PAPER"

# --- the day's sales report and export
DAY_FROM=1791612000000  # 2026-10-10 00:00 in Mexico City
DAY_TO=1791698400000
SALES=$(staff_call "$OWNER" GET "/reports/sales?from=$DAY_FROM&to=$DAY_TO")
check_eq "the sales report" "[$DAY_FROM,1,2500,2900,[[\"Comida\",2,2500]],[[\"09\",1,2500]]] 200" \
  "$(member "${SALES% *}" '[j["from"], j["sales"]["orders"], j["sales"]["netCents"], j["sales"]["totalCents"], [[l["label"], l["quantity"], l["netCents"]] for l in j["byCategory"]], [[l["label"], l["quantity"], l["netCents"]] for l in j["byHour"]]]') ${SALES##* }"
curl -sS -H "Authorization: Bearer $TOKEN" -H "X-Staff-Session: $OWNER" -D "$WORK/csv.head" \
  -o "$WORK/orders.csv" "$API/reports/sales/export?from=$DAY_FROM&to=$DAY_TO&kind=orders"
printf '\xef\xbb\xbforder,closed_at,status,type,table,staff,subtotal,discount,tax,total,tip,refunded,cash,card\r\n1,2026-10-10 09:00,paid,takeout,,Ana,25.00,0.00,4.00,29.00,0.00,0.00,29.00,0.00\r\n' >"$WORK/want.csv"
check_eq "the CSV export byte for byte" "$(xxd -p "$WORK/want.csv" | tr -d '\n')" "$(xxd -p "$WORK/orders.csv" | tr -d '\n')"
check_contains "as a CSV attachment" "kelpo-orders.csv" "$(cat "$WORK/csv.head")"

stop_hub
finish
