#!/usr/bin/env bash
# Black-box test of printing on `kelpo hub`: a test page and a drawer pulse reach a loopback
# TCP printer through the API; a cashier without `open_drawer` is refused, and with a manager's
# override token the pulse arrives, the token is spent and the audit row names the approver; the
# bill of an open order and the copy of a paid one print; a printer that is not there answers
# 503 `printer_error` with `printErrors`.
# Usage: hub_print_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_print_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"

JSON=(-H "Content-Type: application/json")
code_of() { "$@" -o /dev/null | tr -d ' '; }
staff_call() {
  local session=$1
  shift
  local_call "$@" -H "X-Staff-Session: $session"
}
sign_in() {  # staff id, pin: prints the session token
  local signed
  signed=$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$1\",\"pin\":\"$2\"}")
  member "${signed% *}" 'j["token"]' | tr -d '"'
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
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(code_of local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP")"
ANA=$(sql "SELECT id FROM staff WHERE name = 'Ana'")
OWNER=$(sign_in "$ANA" 0123)

# --- a printer that drives the drawer, and a test page on it
MADE=$(staff_call "$OWNER" POST /printers "${JSON[@]}" -H "Idempotency-Key: p1" \
  -d "{\"name\":\"Caja\",\"kind\":\"network\",\"address\":\"127.0.0.1:$PORT\",\"paperMm\":58,\"opensDrawer\":true}")
check_eq "create answers 201" 201 "${MADE##* }"
PRINTER_ID=$(member "${MADE% *}" 'j["id"]' | tr -d '"')
check_eq "the first printer is the receipt printer" true "$(member "${MADE% *}" 'j["isReceipt"]')"
check_eq "one printer.updated event" 1 "$(sql "SELECT COUNT(*) FROM event WHERE type = 'printer.updated'")"
check_eq "status answers the printer online" "[{\"id\":\"$PRINTER_ID\",\"online\":true}] 200" \
  "$(staff_call "$OWNER" GET /printers/status)"

check_eq "test page answers 204" 204 \
  "$(code_of staff_call "$OWNER" POST "/printers/$PRINTER_ID/test" -H "Idempotency-Key: t1")"
wait_lines 2
PAGE=$(received | sed -n 2p)
check_eq "the test page begins with initialise and code page 1252" 1b401b7410 "${PAGE:0:10}"
# The 32-digit ruler of 58 mm paper, in Spanish.
check_contains "the ruler fills a 32-column line" \
  "0a$(printf '0123456789012345678901234567890' | xxd -p | tr -d '\n')310a" "$PAGE"
check_contains "Spanish text" "$(printf 'Impresora lista' | xxd -p)" "$PAGE"
check_eq "the page ends with feed 3 and the cut" 1b64031d564200 "${PAGE: -14}"

# --- the drawer: a cashier needs a manager's approval
new_staff() {  # name, role, pin: prints the new member's id
  local made
  made=$(staff_call "$OWNER" POST /staff "${JSON[@]}" -H "Idempotency-Key: staff-$1" \
    -d "{\"name\":\"$1\",\"role\":\"$2\",\"pin\":\"$3\"}")
  member "${made% *}" 'j["id"]' | tr -d '"'
}
MIA=$(new_staff Mia manager 13579)
CRUZ=$(new_staff Cruz cashier 2468)
CASHIER=$(sign_in "$CRUZ" 2468)
BEFORE=$(received | wc -l)
REFUSED=$(staff_call "$CASHIER" POST /drawer/open "${JSON[@]}" -H "Idempotency-Key: d1" -d '{}')
check_eq "a cashier without open_drawer gets 403" 403 "${REFUSED##* }"
check_eq "the refusal is overridable" true "$(member "${REFUSED% *}" 'j["error"]["details"]["overridable"]')"
check_eq "no audit row for the refusal" 0 "$(sql "SELECT COUNT(*) FROM audit_log WHERE action = 'drawer.opened'")"

GRANT=$(staff_call "$CASHIER" POST /overrides "${JSON[@]}" \
  -d "{\"approverId\":\"$MIA\",\"pin\":\"13579\",\"permission\":\"open_drawer\"}")
check_eq "the manager approves" 201 "${GRANT##* }"
OVERRIDE=$(member "${GRANT% *}" 'j["overrideToken"]' | tr -d '"')
check_eq "with the override the drawer opens" 204 \
  "$(code_of staff_call "$CASHIER" POST /drawer/open "${JSON[@]}" -H "Idempotency-Key: d2" \
      -H "X-Override-Token: $OVERRIDE" -d '{"reason":"change for a tip"}')"
wait_lines $((BEFORE + 1))
check_eq "exactly the pulse arrives" 1b700019fa "$(received | tail -n 1)"
check_eq "the audit row names the approver" "$CRUZ|$MIA|{\"reason\":\"change for a tip\"}" \
  "$(sql "SELECT staff_id, approved_by, details FROM audit_log WHERE action = 'drawer.opened'")"
AGAIN=$(staff_call "$CASHIER" POST /drawer/open "${JSON[@]}" -H "Idempotency-Key: d3" \
  -H "X-Override-Token: $OVERRIDE" -d '{}')
check_eq "the token is spent" 403 "${AGAIN##* }"

# --- the bill of an open order (seeded in the store: the order routes are another part of the
# hub), then a copy once it is paid; an unknown order is not found
sql "INSERT INTO category (id, name, color, created_at) VALUES ('c-food', 'Comida', '#000000', 1);
     INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at)
       VALUES ('p-taco', 'c-food', 'Taco', 1160, 1, 1);
     INSERT INTO orders (id, number, type, status, subtotal_cents, tax_cents, total_cents,
                         paid_cents, created_at, updated_at)
       VALUES ('o1', '7', 'takeout', 'open', 2320, 320, 2320, 0, 1, 1);
     INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
                             subtotal_cents, discount_cents, tax_cents, sort)
       VALUES ('i1', 'o1', 'p-taco', 'Taco', 2, 1160, 2320, 0, 320, 0);"
BEFORE=$(received | wc -l)
check_eq "a waiter's bill answers 204" 204 \
  "$(code_of staff_call "$OWNER" POST /orders/o1/receipt -H "Idempotency-Key: r1")"
wait_lines $((BEFORE + 1))
BILL=$(received | tail -n 1)
check_contains "the Spanish bill title" "$(printf 'CUENTA\n' | xxd -p)" "$BILL"
check_contains "the amount due on 32 columns" "$(printf 'Por pagar%17s$23.20\n' '' | xxd -p | tr -d '\n')" "$BILL"
check_eq "the table shows the bill printed" 1 "$(sql "SELECT bill_printed_at IS NOT NULL FROM orders WHERE id = 'o1'")"
sql "UPDATE orders SET status = 'paid', paid_cents = 2320, closed_at = 2 WHERE id = 'o1';
     UPDATE orders SET bill_printed_at = NULL WHERE id = 'o1';"
check_eq "a copy of the paid order answers 204" 204 \
  "$(code_of staff_call "$OWNER" POST /orders/o1/receipt -H "Idempotency-Key: r2")"
wait_lines $((BEFORE + 2))
check_contains "the copy title" "$(printf 'COPIA\n' | xxd -p)" "$(received | tail -n 1)"
check_eq "a copy leaves the bill mark alone" 0 "$(sql "SELECT bill_printed_at IS NOT NULL FROM orders WHERE id = 'o1'")"
check_eq "an unknown order is not found" 404 \
  "$(code_of staff_call "$OWNER" POST /orders/nope/receipt -H "Idempotency-Key: r3")"

# --- a printer that is not there
DEAD=$(staff_call "$OWNER" PUT "/printers/$PRINTER_ID" "${JSON[@]}" \
  -d '{"name":"Caja","kind":"network","address":"127.0.0.1:1","opensDrawer":true}')
check_eq "update answers 200" 200 "${DEAD##* }"
FAILED=$(staff_call "$OWNER" POST "/printers/$PRINTER_ID/test" -H "Idempotency-Key: t2")
check_eq "a dead printer answers 503" 503 "${FAILED##* }"
check_eq "printer_error" '"printer_error"' "$(member "${FAILED% *}" 'j["error"]["code"]')"
check_eq "printErrors names the printer" "[{\"code\":\"unreachable\",\"printerId\":\"$PRINTER_ID\",\"printerName\":\"Caja\"}]" \
  "$(member "${FAILED% *}" '[{k: e[k] for k in ("code","printerId","printerName")} for e in j["error"]["details"]["printErrors"]]')"
RECEIPT=$(staff_call "$OWNER" POST /orders/o1/receipt -H "Idempotency-Key: r4")
check_eq "a receipt on a dead printer answers 503 printer_error" '"printer_error" 503' \
  "$(member "${RECEIPT% *}" 'j["error"]["code"]') ${RECEIPT##* }"
check_eq "status answers the printer offline" "[{\"id\":\"$PRINTER_ID\",\"online\":false}] 200" \
  "$(staff_call "$OWNER" GET /printers/status)"

stop_hub
finish
