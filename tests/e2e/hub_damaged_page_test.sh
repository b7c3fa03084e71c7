#!/usr/bin/env bash
# Black-box test of `kelpo hub` on a database with a damaged page: a leaf page of `orders`
# overwritten with random bytes while the hub was stopped. The read that meets it answers 503
# `database_damaged`, /health says so from then on, past writes that get through elsewhere and
# past a backup, and the log tells that the integrity check the hub ran on it failed.
# Usage: hub_damaged_page_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_damaged_page_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"

status_of() { echo "${1##* }"; }
id_of() { member "${1% *}" "$2" | tr -d '"'; }
health() { member "$(hub_curl -sS "$API/health")" '[j["status"], j["reason"]]'; }
DAMAGED='["degraded","database_damaged"]'

start_hub
SETUP='{"restaurantName":"Casa","currency":"EUR","timezone":"UTC","locale":"en","taxInclusive":false,"taxRates":[{"name":"IVA","rateBp":1000,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(status_of "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" -o /dev/null)")"
OWNER=$(sign_in "$(sql "SELECT id FROM staff WHERE name = 'Ana'")" 0123)
check_eq "the shift opens" 201 \
  "$(status_of "$(staff_call "$OWNER" POST /shifts "${JSON[@]}" -H "Idempotency-Key: shift" -d '{"openingFloatCents":0}' -o /dev/null)")"
MADE=$(staff_call "$OWNER" POST /categories "${JSON[@]}" -H "Idempotency-Key: cat" -d '{"name":"Food"}')
CATEGORY=$(id_of "$MADE" 'j["id"]')
MADE=$(staff_call "$OWNER" POST /products "${JSON[@]}" -H "Idempotency-Key: product" \
  -d "{\"categoryId\":\"$CATEGORY\",\"name\":\"Tacos\",\"priceCents\":1000}")
PRODUCT=$(id_of "$MADE" 'j["id"]')
MADE_ORDERS=0
for n in $(seq 60); do
  answer=$(staff_call "$OWNER" POST /orders "${JSON[@]}" -H "Idempotency-Key: order-$n" -o /dev/null \
    -d "{\"type\":\"takeout\",\"notes\":\"order $n of a busy lunch\",\"lines\":[{\"productId\":\"$PRODUCT\",\"quantity\":$n}]}")
  [[ $(status_of "$answer") == 201 ]] && MADE_ORDERS=$((MADE_ORDERS + 1))
done
check_eq "the orders are made" 60 "$MADE_ORDERS"
check_eq "the orders list answers" 200 "$(status_of "$(staff_call "$OWNER" GET /orders -o /dev/null)")"
stop_hub

# --- one leaf page of `orders`, found by SQLite's own page map, overwritten with random bytes
PAGE_SIZE=$(sql "PRAGMA page_size")
LEAF=$(sql "SELECT MAX(pageno) FROM dbstat WHERE name = 'orders' AND pagetype = 'leaf'")
check_eq "orders spans more than its root page" true "$([[ $LEAF -gt 2 ]] && echo true || echo false)"
dd if=/dev/urandom of="$DATA/kelpo.db" bs="$PAGE_SIZE" seek=$((LEAF - 1)) count=1 conv=notrunc status=none

start_hub "$DATA" 0 "$WORK/damaged.log"
check_eq "health before any read meets the page" '["ok",null]' "$(health)"
LIST=$(staff_call "$OWNER" GET /orders)
check_eq "the read that meets the page answers" 503 "$(status_of "$LIST")"
check_eq "and says why" '"database_damaged"' "$(member "${LIST% *}" 'j["error"]["code"]')"
check_eq "health after the refused read" "$DAMAGED" "$(health)"
check_eq "a write elsewhere gets through" 201 \
  "$(status_of "$(staff_call "$OWNER" POST /categories "${JSON[@]}" -H "Idempotency-Key: cat-2" -d '{"name":"Drinks"}' -o /dev/null)")"
check_eq "health after a write that got through" "$DAMAGED" "$(health)"
BACKUP=$(staff_call "$OWNER" POST /backups "${JSON[@]}" -H "Idempotency-Key: backup" -d '{}')
echo "the backup over the damaged page answers: $BACKUP"
check_eq "health after the backup" "$DAMAGED" "$(health)"
# The check runs on a thread of its own: its outcome is waited for, within a generous bound.
for _ in $(seq 600); do grep -q "integrity check" "$WORK/damaged.log" && break; sleep 0.1; done
check_contains "the log tells the check failed" "the database failed its integrity check" "$(cat "$WORK/damaged.log")"
check_eq "health after the check" "$DAMAGED" "$(health)"
stop_hub
finish
