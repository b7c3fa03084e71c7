#!/usr/bin/env bash
# Black-box test of the tickets a hub owes at its start, its data folder on a small tmpfs in a
# mount namespace of the test's own. A hub killed while a send's ticket waits on a printer that
# is switched off leaves the ticket owed; the next start, on a full disk, prints it at once and
# serves meanwhile, but the disk refuses the ticket's record. Whether that hub is then killed
# (SIGKILL), stopped (SIGTERM) or kept running until space is freed, the ticket prints once: the
# refused record waits in the data folder's file. The send's retry is answered at once as the
# disk's (507) while the disk is full, never `request_in_progress`, and once space is back with
# what the send did. A backup holding an owed ticket, restored, prints nothing at its start.
# Usage: hub_owed_prints_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_owed_prints_test.sh <kelpo binary>}
if [[ -z ${KELPO_OWN_MOUNTS:-} ]]; then
  source "$(dirname "$0")/../skip_test.sh"
  unshare --mount --propagation private true 2>/dev/null || skip_test "cannot make a mount namespace"
  KELPO_OWN_MOUNTS=1 exec unshare --mount --propagation private "$0" "$@"
fi
source "$(dirname "$0")/hub_lib.sh"
command -v sqlite3 >/dev/null || skip_test "needs sqlite3"

mount_small_disk
DATA="$DISK/data"

PRINTED="$WORK/printed.hex"
OFF="$WORK/printer-off"
coproc PRINTER { exec python3 "$(dirname "$0")/switchable_printer.py" "$PRINTED" "$OFF"; }
HUB_PIDS+=("$PRINTER_PID")
read -r PORT <&"${PRINTER[0]}"

fill_disk() { dd if=/dev/zero of="$DISK/filler" bs=64k status=none 2>/dev/null; true; }
# A hub killed by the test: its pid is forgotten, so the exit clean-up never signals a reused one.
kill_hub() {
  local kept=() other
  kill -KILL "$HUB_PID"
  wait "$HUB_PID" 2>/dev/null
  for other in "${HUB_PIDS[@]}"; do [[ $other == "$HUB_PID" ]] || kept+=("$other"); done
  HUB_PIDS=("${kept[@]}")
}
tickets() { [[ -f $PRINTED ]] && wc -l <"$PRINTED" || echo 0; }
wait_tickets() {  # count
  for _ in $(seq 1 600); do
    [[ $(tickets) -ge $1 ]] && return
    sleep 0.05
  done
}
wait_log() {  # text
  for _ in $(seq 1 600); do
    grep -qF "$1" "$HUB_LOG" && return
    sleep 0.05
  done
}
send() {  # order, key: prints "body status"
  staff_call "$OWNER" POST "/orders/$1/send" "${JSON[@]}" -H "Idempotency-Key: $2" -d '{}'
}
add_order() {  # id
  sql "INSERT INTO orders (id, number, type, status, staff_id, created_at, updated_at)
         VALUES ('$1', '$1', 'takeout', 'open', '$ANA', 1, 1);
       INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity,
         unit_price_cents, subtotal_cents, tax_cents)
         VALUES ('$1-a', '$1', 'taco', 'Taco', 1, 900, 900, 0)"
}
# A send whose ticket waits on the switched-off printer, with the hub killed as the ticket is
# owed (its work committed): what a hub that dies between its commit and the print leaves.
kill_during_send() {  # order, key
  touch "$OFF"
  for _ in $(seq 1 600); do
    [[ -f $OFF.held ]] && break
    sleep 0.01
  done
  check_eq "the printer is off before $2" 1 "$([[ -f $OFF.held ]] && echo 1 || echo 0)"
  send "$1" "$2" >/dev/null 2>&1 &
  local call=$! caught=0
  for _ in $(seq 1 1000); do
    if [[ $(sql "SELECT COUNT(*) FROM outbox WHERE state = 'owed'" 2>/dev/null) == 1 ]]; then
      kill_hub
      caught=1
      break
    fi
    kill -0 "$call" 2>/dev/null || break
    sleep 0.01
  done
  wait "$call" 2>/dev/null
  rm -f "$OFF"
  check_eq "the hub dies with the ticket of $2 owed" 1 "$caught"
}

start_hub "$DATA"
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"en","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" | tail -c 3)"
ANA=$(sql "SELECT id FROM staff WHERE name = 'Ana'")
OWNER=$(sign_in "$ANA" 0123)
add_line_printer "$OWNER" "$PORT"
sql "INSERT INTO category (id, name, color, created_at) VALUES ('food', 'Food', '#000', 1);
     INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at)
       VALUES ('taco', 'food', 'Taco', 900, 1, 1)"

for ending in killed stopped kept_running; do
  ORDER="o-$ending"
  KEY="send-$ending"
  BEFORE=$(tickets)
  add_order "$ORDER"
  kill_during_send "$ORDER" "$KEY"
  check_eq "$ending: nothing printed while the printer was off" "$BEFORE" "$(tickets)"

  # The next start, on a full disk, prints the owed ticket and cannot record it.
  fill_disk
  start_hub "$DATA" 0 "$WORK/hub-$ending.log"
  wait_tickets $((BEFORE + 1))
  check_eq "$ending: the start prints the owed ticket" $((BEFORE + 1)) "$(tickets)"
  wait_log "their record waits, the disk refused it"
  check_contains "$ending: the refused record is logged" "their record waits, the disk refused it" \
    "$(cat "$HUB_LOG")"
  check_eq "$ending: the record is kept beside the lock" "" \
    "$(grep -F 'cannot keep the waiting print records' "$HUB_LOG")"
  # The room the hub kept for its waiting records was given up to their file, which may also
  # have let the database take the record; the disk fills again.
  fill_disk
  WAITING=$([[ -f $DATA/waiting-records ]] && echo 1 || echo 0)
  [[ $WAITING == 1 ]] && check_eq "$ending: the file is private" 600 \
    "$(stat -c '%a' "$DATA/waiting-records")"
  RETRY=$(send "$ORDER" "$KEY")
  check_eq "$ending: a retry on the full disk is the disk's" '"disk_full" 507' \
    "$(member "${RETRY% *}" 'j["error"]["code"]') ${RETRY##* }"

  case $ending in
    killed) kill_hub ;;
    stopped) stop_hub "$HUB_PID" "$ending: the hub stops on the full disk" ;;
  esac
  [[ -f $DATA/waiting-records ]] || WAITING=0
  rm -f "$DISK/filler"
  if [[ $ending != kept_running ]]; then
    start_hub "$DATA" 0 "$WORK/hub-$ending-again.log"
    [[ $WAITING == 1 ]] && check_contains "$ending: the next start reads the waiting record" \
      "print records a stopped hub kept are read" "$(cat "$HUB_LOG")"
    echo "$ending: the record waited in the file at the end: $WAITING"
  fi
  for _ in $(seq 1 600); do
    [[ -f $DATA/waiting-records ]] || break
    sleep 0.05
  done
  check_eq "$ending: the record is written once space is back" 0 \
    "$([[ -f $DATA/waiting-records ]] && echo 1 || echo 0)"
  RETRY=$(send "$ORDER" "$KEY")
  check_eq "$ending: the retry answers the send" "[\"$ORDER-a\"] 200" \
    "$(member "${RETRY% *}" 'j["sentItemIds"]') ${RETRY##* }"
  check_eq "$ending: the ticket printed once" $((BEFORE + 1)) "$(tickets)"
  check_eq "$ending: nothing is owed" 0 "$(sql "SELECT COUNT(*) FROM outbox WHERE state = 'owed'")"
done

# --- a backup that holds an owed ticket, restored: its start prints nothing
BEFORE=$(tickets)
add_order o-backup
kill_during_send o-backup send-backup
mkdir -p "$DATA/backups"
sqlite3 "$DATA/kelpo.db" ".backup '$DATA/backups/owed.db'"
check_eq "the backup owes the ticket" 1 \
  "$(sqlite3 "$DATA/backups/owed.db" "SELECT COUNT(*) FROM outbox WHERE state = 'owed'")"
start_hub "$DATA" 0 "$WORK/hub-backup.log"
wait_tickets $((BEFORE + 1))
check_eq "the hub that owed the ticket prints it" $((BEFORE + 1)) "$(tickets)"
OWNER=$(sign_in "$ANA" 0123)
STAGED=$(staff_call "$OWNER" POST /backups/restore "${JSON[@]}" -H "Idempotency-Key: restore-1" \
  -d '{"file":"owed.db"}')
check_eq "restore staged" 200 "${STAGED##* }"
stop_hub
start_hub "$DATA" 0 "$WORK/hub-restored.log"
check_contains "the swap says the backup's ticket will not print" \
  "the restored backup owed 1 print jobs; they will not print" "$(cat "$HUB_LOG")"
OWNER=$(sign_in "$ANA" 0123)
RETRY=$(send o-backup send-backup)
check_eq "the restored send's retry answers it" '["o-backup-a"] 200' \
  "$(member "${RETRY% *}" 'j["sentItemIds"]') ${RETRY##* }"
check_eq "the restored backup printed nothing" $((BEFORE + 1)) "$(tickets)"
stop_hub
finish
