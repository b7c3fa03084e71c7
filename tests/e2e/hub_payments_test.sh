#!/usr/bin/env bash
# Black-box test of `kelpo hub` for money: a cash payment with change closes an order, then a
# loop of payments and refunds runs while the hub is killed with SIGKILL at a random moment,
# several times. After each restart every payment and refund the hub acknowledged is stored
# exactly once, the database passes its integrity check, and each order's paid sum is its
# payments less its refunds. Orders are written as rows, as the register leaves them, but for
# one made through the API, sent and paid in cash: its receipt and the drawer pulse reach a
# loopback printer.
# Usage: hub_payments_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_payments_test.sh <kelpo binary>}
# shellcheck source=SCRIPTDIR/../skip_test.sh
source "$(dirname "$0")/../skip_test.sh"
command -v sqlite3 >/dev/null || skip_test "needs sqlite3"
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

JSON=(-H "Content-Type: application/json")
CYCLES=3
ORDERS=40

start_hub
SETUP='{"restaurantName":"Casa","currency":"EUR","timezone":"UTC","locale":"en","taxInclusive":false,"taxRates":[{"name":"IVA","rateBp":1000,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" | tail -c 3)"
OWNER=$(sql "SELECT id FROM staff WHERE role = 'owner'")

sign_in() {
  local signed
  signed=$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$OWNER\",\"pin\":\"0123\"}")
  SESSION=$(member "${signed% *}" 'j["token"]' | tr -d '"')
}
staff_call() { local method=$1 path=$2; shift 2; local_call "$method" "$path" -H "X-Staff-Session: $SESSION" "$@"; }
sign_in

check_eq "a payment needs an open shift" 409 \
  "$(staff_call POST /orders/none/payments "${JSON[@]}" -H "Idempotency-Key: no-shift" -d '{"method":"cash"}' | tail -c 3)"
check_eq "the shift opens" 201 \
  "$(staff_call POST /shifts "${JSON[@]}" -H "Idempotency-Key: shift-1" -d '{"openingFloatCents":0}' | tail -c 3)"

rows="INSERT INTO category (id, name, color, created_at) VALUES ('c', 'Food', '#000000', 1);
INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at) VALUES ('p', 'c', 'Tacos', 1000, 1, 1);"
for i in $(seq 0 "$ORDERS"); do
  rows+="
INSERT INTO orders (id, number, type, status, subtotal_cents, total_cents, created_at, updated_at)
VALUES ('o$i', '$i', 'takeout', 'open', 100000, 100000, 1, 1);
INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
                        subtotal_cents, tax_cents, sort, sent_at)
VALUES ('i$i', 'o$i', 'p', 'Tacos', 100, 1000, 100000, 0, 0, 1);"
done
sql "$rows"

# --- one cash payment with change closes an order
PAID=$(staff_call POST /orders/o0/payments "${JSON[@]}" -H "Idempotency-Key: pay-o0" \
  -d '{"method":"cash","tenderedCents":100500}')
check_eq "the cash payment is taken" 201 "${PAID##* }"
check_eq "it covered the balance, gave change and closed the order" '[100000,500,true,"paid"]' \
  "$(member "${PAID% *}" '[j["payment"]["amountCents"], j["payment"]["changeCents"], j["closed"], j["order"]["status"]]')"

# --- two refunds of that payment: 600.00 back, then 500.00 more than the 400.00 left is refused
PAYMENT=$(member "${PAID% *}" 'j["payment"]["id"]' | tr -d '"')
REFUNDED=$(staff_call POST "/payments/$PAYMENT/refunds" "${JSON[@]}" -H "Idempotency-Key: refund-o0-1" \
  -d '{"amountCents":60000,"reason":"Cold"}')
check_eq "a part of the payment is refunded" '[201,60000,40000]' \
  "[${REFUNDED##* },$(member "${REFUNDED% *}" '[j["refund"]["amountCents"], j["order"]["paidCents"]]' | tr -d '[]')]"
REFUSED=$(staff_call POST "/payments/$PAYMENT/refunds" "${JSON[@]}" -H "Idempotency-Key: refund-o0-2" \
  -d '{"amountCents":50000,"reason":"Cold"}')
check_eq "a second refund beyond what is left is refused with what is left" \
  '[409,{"code":"refund_too_large","details":{"refundableCents":40000},"message":"That is more than what is left to refund"}]' \
  "[${REFUSED##* },$(member "${REFUSED% *}" 'j["error"]')]"
check_eq "the refused refund wrote nothing" 1 "$(sql "SELECT COUNT(*) FROM refund WHERE payment_id = '$PAYMENT'")"

# --- an order made at the register, sent, then paid in cash with change: it closes, and its
#     receipt reaches a loopback printer that drives the drawer, with the pulse once
start_loopback_printer
PORT=$PRINTER_PORT
received() { [[ -f $PRINTED ]] && cat "$PRINTED" || true; }
wait_lines() {  # count: waits until the printer has recorded that many connections
  for _ in $(seq 1 100); do
    [[ $(received | wc -l) -ge $1 ]] && return
    sleep 0.05
  done
}
MADE=$(staff_call POST /printers "${JSON[@]}" -H "Idempotency-Key: printer-1" \
  -d "{\"name\":\"Caja\",\"kind\":\"network\",\"address\":\"127.0.0.1:$PORT\",\"paperMm\":80,\"isReceipt\":true,\"opensDrawer\":true}")
check_eq "the receipt printer is added" 201 "${MADE##* }"
MADE=$(staff_call POST /orders "${JSON[@]}" -H "Idempotency-Key: order-r" \
  -d '{"type":"takeout","lines":[{"productId":"p","quantity":2}]}')
check_eq "the order is created" 201 "${MADE##* }"
ORDER=$(member "${MADE% *}" 'j["id"]' | tr -d '"')
TOTAL=$(member "${MADE% *}" 'j["totalCents"]')
check_eq "it is sent" 200 "$(staff_call POST "/orders/$ORDER/send" "${JSON[@]}" -H "Idempotency-Key: send-r" -d '{}' | tail -c 3)"
wait_lines 1
PAID=$(staff_call POST "/orders/$ORDER/payments" "${JSON[@]}" -H "Idempotency-Key: pay-r" \
  -d "{\"method\":\"cash\",\"tenderedCents\":$((TOTAL + 350))}")
check_eq "the cash payment is taken" 201 "${PAID##* }"
check_eq "change, closed, paid, nothing left to send, no print errors" '[350,true,"paid",[],[]]' \
  "$(member "${PAID% *}" '[j["payment"]["changeCents"], j["closed"], j["order"]["status"], j["sentItemIds"], j["printErrors"]]')"
wait_lines 2
check_eq "the ticket, then the receipt" 2 "$(received | wc -l)"
check_eq "the receipt ends with the drawer pulse" 1 \
  "$(received | tail -n 1 | grep -c '1b700019fa$')"
check_eq "the drawer opens once" 1 "$(received | grep -o '1b700019fa' | wc -l)"
# The loop below restarts the hub and forgets the pids it started before; the printer is done.
PRINTER_DONE=$PRINTER_PID  # bash forgets the coprocess pid once it has ended
kill -TERM "$PRINTER_DONE"
wait "$PRINTER_DONE" 2>/dev/null
HUB_PIDS=("${HUB_PIDS[@]/$PRINTER_DONE/}")

# --- payments and refunds while the hub is killed
ACKED=$WORK/acked
INFLIGHT=$WORK/inflight
: >"$ACKED"
money_loop() {  # cycle: pays and refunds until the hub stops answering
  local cycle=$1 n=0 answer order payment
  while true; do
    order=o$((1 + (n % ORDERS)))
    echo "payment p-$cycle-$n /orders/$order/payments {\"method\":\"card\",\"amountCents\":300}" >"$INFLIGHT"
    answer=$(staff_call POST "/orders/$order/payments" "${JSON[@]}" -H "Idempotency-Key: p-$cycle-$n" \
      -d '{"method":"card","amountCents":300}' 2>/dev/null) || return
    [[ ${answer##* } == 201 ]] || { echo "payment answered: $answer" >>"$WORK/loop.log"; return; }
    # A regular expression, not Python: starting an interpreter per call would slow the loop
    # to a crawl on a busy machine.
    [[ $answer =~ \"payment\":\{\"id\":\"([^\"]+)\" ]] || return
    payment=${BASH_REMATCH[1]}
    echo "payment $payment" >>"$ACKED"
    echo "refund r-$cycle-$n /payments/$payment/refunds {\"amountCents\":100,\"reason\":\"Cold\"}" >"$INFLIGHT"
    answer=$(staff_call POST "/payments/$payment/refunds" "${JSON[@]}" -H "Idempotency-Key: r-$cycle-$n" \
      -d '{"amountCents":100,"reason":"Cold"}' 2>/dev/null) || return
    [[ ${answer##* } == 201 ]] || { echo "refund answered: $answer" >>"$WORK/loop.log"; return; }
    [[ $answer =~ \"refund\":\{\"id\":\"([^\"]+)\" ]] || return
    echo "refund ${BASH_REMATCH[1]}" >>"$ACKED"
    n=$((n + 1))
  done
}

for cycle in $(seq 1 "$CYCLES"); do
  money_loop "$cycle" &
  LOOP=$!
  sleep "$((RANDOM % 2 + 1)).$((RANDOM % 10))"
  kill -KILL "$HUB_PID"
  wait "$HUB_PID" 2>/dev/null
  HUB_PIDS=()
  wait "$LOOP"
  start_hub
  sign_in
  check_eq "cycle $cycle: the database is intact" ok "$(sql 'PRAGMA integrity_check')"
  # Each acknowledged row is there.
  values=$(awk '{printf "%s(\x27%s\x27,\x27%s\x27)", (NR > 1 ? "," : ""), $1, $2}' "$ACKED")
  [[ -n $values ]] || values="('none','none')"
  check_eq "cycle $cycle: every acknowledged payment and refund is stored ($(wc -l <"$ACKED") so far)" 0 \
    "$(sql "WITH acked (kind, id) AS (VALUES $values)
             SELECT COUNT(*) FROM acked WHERE kind != 'none' AND CASE kind WHEN 'payment'
               THEN NOT EXISTS (SELECT 1 FROM payment WHERE payment.id = acked.id)
               ELSE NOT EXISTS (SELECT 1 FROM refund WHERE refund.id = acked.id) END")"
  # The request the kill cut off, sent again as a register retries it: stored once either way.
  read -r kind key path body <"$INFLIGHT"
  # When the kill landed while its claim was in flight, no attempt of it runs any more: the
  # retry right after the restart is answered, never told to wait.
  retried=$(staff_call POST "$path" "${JSON[@]}" -H "Idempotency-Key: $key" -d "$body")
  retried=${retried##* }
  check_eq "cycle $cycle: the cut-off $kind, retried ($retried), is stored once" 1 \
    "$(sql "SELECT COUNT(*) FROM $kind WHERE idempotency_key = '$key'")"
  check_eq "cycle $cycle: the cut-off $kind's retry is answered at once" 201 "$retried"
  # A claim the killed hub left in flight a moment ago, as its rows keep it (the body's plain
  # hash, keyed by the start): the register's retry runs it at once, once.
  planted_body='{"amountCents":100,"reason":"Cold"}'
  planted_path=/payments/$(sql "SELECT id FROM payment ORDER BY created_at LIMIT 1 OFFSET $cycle")/refunds
  stop_hub "$HUB_PID" "cycle $cycle: the restarted hub stops"
  sql "INSERT INTO idempotency (caller, key, method, path, request_hash, created_at)
       VALUES ('local', 'planted-$cycle', 'POST', '$planted_path',
               '$(printf %s "$planted_body" | sha256sum | cut -d' ' -f1)', CAST(unixepoch() AS INTEGER) * 1000)"
  start_hub
  sign_in
  planted=$(staff_call POST "$planted_path" "${JSON[@]}" -H "Idempotency-Key: planted-$cycle" -d "$planted_body")
  check_eq "cycle $cycle: a claim left by the ended hub is run at once by its retry" 201 "${planted##* }"
  check_eq "cycle $cycle: and stored once" 1 "$(sql "SELECT COUNT(*) FROM refund WHERE idempotency_key = 'planted-$cycle'")"
  check_eq "cycle $cycle: each order's paid and refunded sums match its rows" 0 \
    "$(sql "SELECT COUNT(*) FROM orders o WHERE
              o.paid_cents != (SELECT COALESCE(SUM(amount_cents), 0) FROM payment WHERE order_id = o.id)
                            - (SELECT COALESCE(SUM(amount_cents), 0) FROM refund WHERE order_id = o.id)
           OR o.refunded_cents != (SELECT COALESCE(SUM(amount_cents), 0) FROM refund WHERE order_id = o.id)")"
done
check_eq "the loop got some money through" 1 "$([[ $(wc -l <"$ACKED") -gt 4 ]] && echo 1)"
[[ -s $WORK/loop.log ]] && cat "$WORK/loop.log"

stop_hub
finish
