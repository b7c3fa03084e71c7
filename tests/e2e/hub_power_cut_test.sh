#!/usr/bin/env bash
# Black-box test of `kelpo hub` through a power cut: its data folder on an ext4 file system on a
# loop device (in a mount namespace of the test's own), orders, a payment and a refund
# acknowledged at known moments up to the very last one, then the file system shut down without
# flushing its journal (EXT4_IOC_SHUTDOWN with EXT4_GOING_FLAGS_NOLOGFLUSH: what a power cut
# leaves on the disk), the hub killed, the file system checked and mounted again and a hub
# started on it: every write the hub acknowledged is there.
# Usage: hub_power_cut_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_power_cut_test.sh <kelpo binary>}
if [[ -z ${KELPO_OWN_MOUNTS:-} ]]; then
  source "$(dirname "$0")/../skip_test.sh"
  for tool in losetup mkfs.ext4 fsck.ext4 sqlite3 python3; do
    command -v "$tool" >/dev/null || skip_test "needs $tool"
  done
  # The file system is mounted in a namespace that ends with the test: nothing is left mounted.
  unshare --mount --propagation private true 2>/dev/null || skip_test "cannot make a mount namespace"
  KELPO_OWN_MOUNTS=1 exec unshare --mount --propagation private "$0" "$@"
fi
source "$(dirname "$0")/hub_lib.sh"

IMAGE="$WORK/disk.img"
DISK="$WORK/disk"
mkdir -p "$DISK"
truncate -s 96M "$IMAGE"
mkfs.ext4 -q -F "$IMAGE" || skip_test "cannot make an ext4 file system"
LOOP=$(losetup --find --show "$IMAGE" 2>/dev/null) || skip_test "cannot make a loop device"
trap 'for pid in "${HUB_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null; done; wait 2>/dev/null
      umount "$DISK" 2>/dev/null; losetup -d "$LOOP"; rm -rf "$WORK"' EXIT
mount -t ext4 "$LOOP" "$DISK" || skip_test "cannot mount the loop device"
DATA="$DISK/data"

status_of() { echo "${1##* }"; }
health() {
  local answer
  answer=$(hub_curl -sS -w ' %{http_code}' "$API/health")
  echo "[$(status_of "$answer"),$(member "${answer% *}" 'j["status"]'),$(member "${answer% *}" 'j["reason"]')]"
}
refused_as_disk() {  # what, answer: 507 or 503 with the disk's code, never 500
  local status
  status=$(status_of "$2")
  if [[ $status == 503 && $2 == *'"storage_unavailable"'* ]] || [[ $status == 507 && $2 == *'"disk_full"'* ]]; then
    echo "ok: $1 is refused as the disk's ($status)"
  else
    fail "$1: expected 503 storage_unavailable or 507 disk_full, got [$2]"
  fi
}
id_of() { member "${1% *}" "$2" | tr -d '"'; }

start_hub "$DATA"
SETUP='{"restaurantName":"Casa","currency":"EUR","timezone":"UTC","locale":"en","taxInclusive":false,"taxRates":[{"name":"IVA","rateBp":1000,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(status_of "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" -o /dev/null)")"
ANA=$(sql "SELECT id FROM staff WHERE name = 'Ana'")
OWNER=$(sign_in "$ANA" 0123)
check_eq "the shift opens" 201 \
  "$(status_of "$(staff_call "$OWNER" POST /shifts "${JSON[@]}" -H "Idempotency-Key: shift" -d '{"openingFloatCents":0}' -o /dev/null)")"
MADE=$(staff_call "$OWNER" POST /categories "${JSON[@]}" -H "Idempotency-Key: cat" -d '{"name":"Food"}')
check_eq "a category" 201 "$(status_of "$MADE")"
CATEGORY=$(id_of "$MADE" 'j["id"]')
MADE=$(staff_call "$OWNER" POST /products "${JSON[@]}" -H "Idempotency-Key: product" \
  -d "{\"categoryId\":\"$CATEGORY\",\"name\":\"Tacos\",\"priceCents\":1000}")
check_eq "a product" 201 "$(status_of "$MADE")"
PRODUCT=$(id_of "$MADE" 'j["id"]')
# What came before the writes under test is on the disk for certain.
sync -f "$DATA/kelpo.db"

ORDERS=()
order() {  # key: one acknowledged order, its id kept in ORDERS
  local answer
  answer=$(staff_call "$OWNER" POST /orders "${JSON[@]}" -H "Idempotency-Key: $1" \
    -d "{\"type\":\"takeout\",\"lines\":[{\"productId\":\"$PRODUCT\",\"quantity\":1}]}")
  check_eq "order $1 is acknowledged" 201 "$(status_of "$answer")"
  ORDERS+=("$(id_of "$answer" 'j["id"]')")
}

# --- acknowledged writes at known moments before the cut: 3 s, 1 s, 0.3 s, then back to back
order o-3s
sleep 2
order o-1s
sleep 0.7
order o-0.3s
sleep 0.3
PAID=$(staff_call "$OWNER" POST "/orders/${ORDERS[0]}/payments" "${JSON[@]}" -H "Idempotency-Key: pay" \
  -d '{"method":"card","amountCents":600}')
check_eq "the payment is acknowledged" 201 "$(status_of "$PAID")"
PAYMENT=$(id_of "$PAID" 'j["payment"]["id"]')
REFUNDED=$(staff_call "$OWNER" POST "/payments/$PAYMENT/refunds" "${JSON[@]}" -H "Idempotency-Key: refund" \
  -d '{"amountCents":100,"reason":"Cold"}')
check_eq "the refund is acknowledged" 201 "$(status_of "$REFUNDED")"
REFUND=$(id_of "$REFUNDED" 'j["refund"]["id"]')
order o-0s

# --- the power cut: the file system stops where it stands, its journal not flushed
python3 - "$DISK" <<'EOF' || fail "the file system did not shut down"
import fcntl, os, sys
EXT4_IOC_SHUTDOWN = 0x8004587D  # _IOR('X', 125, __u32)
EXT4_GOING_FLAGS_NOLOGFLUSH = 2
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.ioctl(fd, EXT4_IOC_SHUTDOWN, EXT4_GOING_FLAGS_NOLOGFLUSH.to_bytes(4, "little"))
os.close(fd)
EOF
# The hub still runs on the dead disk: its writes are refused as the disk's, never as its own
# fault, and /health still answers.
for n in 1 2 3; do
  ANSWER=$(staff_call "$OWNER" POST /orders "${JSON[@]}" -H "Idempotency-Key: after-cut-$n" \
    -d "{\"type\":\"takeout\",\"lines\":[{\"productId\":\"$PRODUCT\",\"quantity\":1}]}")
  refused_as_disk "write $n after the cut" "$ANSWER"
done
check_eq "health after the cut" '[200,"degraded","storage_unavailable"]' "$(health)"
kill -KILL "$HUB_PID"
wait "$HUB_PID" 2>/dev/null
HUB_PIDS=()
umount "$DISK" || fail "the file system does not unmount"
fsck.ext4 -fy "$LOOP" >"$WORK/fsck.log" 2>&1
(($? < 4)) || fail "fsck left errors: $(cat "$WORK/fsck.log")"
mount -t ext4 "$LOOP" "$DISK" || fail "the file system does not mount again"

# --- the hub starts again: everything it acknowledged is there
start_hub "$DATA" 0 "$WORK/hub2.log"
check_eq "the database is whole" ok "$(sql "PRAGMA integrity_check")"
for i in "${!ORDERS[@]}"; do
  check_eq "acknowledged order $((i + 1)) of ${#ORDERS[@]} is there" 1 \
    "$(sql "SELECT COUNT(*) FROM orders WHERE id = '${ORDERS[$i]}'")"
done
check_eq "the acknowledged payment is there" 1 "$(sql "SELECT COUNT(*) FROM payment WHERE id = '$PAYMENT'")"
check_eq "the acknowledged refund is there" 1 "$(sql "SELECT COUNT(*) FROM refund WHERE id = '$REFUND'")"
check_eq "its order's sums hold them (paid net of the refund)" '500|100' \
  "$(sql "SELECT paid_cents, refunded_cents FROM orders WHERE id = '${ORDERS[0]}'")"
RETRIED=$(staff_call "$OWNER" POST /orders "${JSON[@]}" -H "Idempotency-Key: o-0s" \
  -d "{\"type\":\"takeout\",\"lines\":[{\"productId\":\"$PRODUCT\",\"quantity\":1}]}")
check_eq "a retry of the last order answers it again" "[201,\"${ORDERS[-1]}\"]" \
  "[$(status_of "$RETRIED"),$(member "${RETRIED% *}" 'j["id"]')]"
check_eq "and makes no other" "${#ORDERS[@]}" "$(sql "SELECT COUNT(*) FROM orders")"

# --- the file system turns read-only under the running hub (an error remounts it so)
mount -o remount,abort "$DISK" || fail "the file system does not abort"
for n in 1 2 3; do
  ANSWER=$(staff_call "$OWNER" POST /orders "${JSON[@]}" -H "Idempotency-Key: read-only-$n" \
    -d "{\"type\":\"takeout\",\"lines\":[{\"productId\":\"$PRODUCT\",\"quantity\":1}]}")
  refused_as_disk "write $n on the read-only disk" "$ANSWER"
done
refused_as_disk "a sign-in on the read-only disk" \
  "$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$ANA\",\"pin\":\"0123\"}")"
check_eq "health on the read-only disk" '[200,"degraded","storage_unavailable"]' "$(health)"
kill -KILL "$HUB_PID"
wait "$HUB_PID" 2>/dev/null
HUB_PIDS=()
finish
