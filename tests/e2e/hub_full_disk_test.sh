#!/usr/bin/env bash
# Black-box test of `kelpo hub` on a full disk, its data folder on a small tmpfs in a mount
# namespace of the test's own: once the disk is full /health says the hub is degraded, from the
# folder's free space before any write, and a write answers 507 `disk_full`; a hub killed there
# starts again on the full disk, degraded from its start, keeping the local token it had, serves
# reads and refuses writes the same way; once space is freed it takes writes again and /health
# is back to ok. A backup into a full folder of another disk names that folder. A hub that
# never stored its identity starts there and its first /health answers degraded.
# Usage: hub_full_disk_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_full_disk_test.sh <kelpo binary>}
if [[ -z ${KELPO_OWN_MOUNTS:-} ]]; then
  source "$(dirname "$0")/../skip_test.sh"
  # The tmpfs is mounted in a namespace that ends with the test: nothing is left mounted.
  unshare --mount --propagation private true 2>/dev/null || skip_test "cannot make a mount namespace"
  KELPO_OWN_MOUNTS=1 exec unshare --mount --propagation private "$0" "$@"
fi
source "$(dirname "$0")/hub_lib.sh"

mount_small_disk
DATA="$DISK/data"

fill_disk() { dd if=/dev/zero of="$DISK/filler" bs=64k status=none 2>/dev/null; true; }
status_of() { echo "${1##* }"; }
health() { member "$(hub_curl -sS "$API/health")" '[j["status"], j["reason"]]'; }
# Adds categories, one request each, until one is refused or `tries` have gone through: ANSWER
# is the last answer, MADE counts the categories made.
N=0
MADE=0
write_until_refused() {  # tries
  for _ in $(seq "$1"); do
    N=$((N + 1))
    ANSWER=$(staff_call "$OWNER" POST /categories "${JSON[@]}" -H "Idempotency-Key: cat-$N" \
      -d "{\"name\":\"Cat $N\"}")
    [[ $(status_of "$ANSWER") == 201 ]] || break
    MADE=$((MADE + 1))
  done
}

start_hub "$DATA"
SETUP='{"restaurantName":"Casa Luz","currency":"EUR","timezone":"Europe/Madrid","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1000,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(status_of "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" -o /dev/null)")"
OWNER=$(sign_in "$(sql "SELECT id FROM staff WHERE name = 'Ana'")" 0123)
check_eq "health before the disk fills" '["ok",null]' "$(health)"

# --- the disk fills while the hub runs: /health says so before any write is refused
fill_disk
check_eq "health on the filled disk before any write" '["degraded","disk_full"]' "$(health)"
write_until_refused 2000
check_eq "a write on the full disk answers" 507 "$(status_of "$ANSWER")"
check_eq "its code and message" \
  '{"error":{"code":"disk_full","message":"The hub'"'"'s disk is full: free some space on the hub PC"}}' \
  "${ANSWER% *}"
check_eq "health on the full disk" '["degraded","disk_full"]' "$(health)"
check_eq "reads still answer" 200 "$(status_of "$(staff_call "$OWNER" GET /menu -o /dev/null)")"

# --- killed there, the hub starts again on the full disk with the token it had
OLD_TOKEN=$TOKEN
kill -KILL "$HUB_PID"
wait "$HUB_PID" 2>/dev/null
fill_disk
start_hub "$DATA" 0 "$WORK/hub2.log"
check_eq "health right after the start on the full disk" '["degraded","disk_full"]' "$(health)"
check_eq "the local token is kept" "$OLD_TOKEN" "$TOKEN"
check_contains "the start says why" "cannot write a new local token" "$(cat "$WORK/hub2.log")"
check_eq "reads answer after the start" 200 "$(status_of "$(staff_call "$OWNER" GET /menu -o /dev/null)")"
check_eq "what was written before is there" "$MADE" \
  "$(sql "SELECT COUNT(*) FROM category WHERE name LIKE 'Cat %'")"
write_until_refused 2000
check_eq "a write after the start answers" 507 "$(status_of "$ANSWER")"
check_eq "health after the refused write" '["degraded","disk_full"]' "$(health)"

# --- space comes back
rm -f "$DISK/filler"
write_until_refused 1
check_eq "a write once space is freed" 201 "$(status_of "$ANSWER")"
check_eq "health once space is freed" '["ok",null]' "$(health)"

# --- a backup folder of its own disk, full while the hub's has room: the answer names that folder
SHELF="$WORK/shelf"
mkdir -p "$SHELF"
mount -t tmpfs -o size=64k,mode=0700 tmpfs "$SHELF" || skip_test "cannot mount a second tmpfs"
dd if=/dev/zero of="$SHELF/filler" bs=4k status=none 2>/dev/null
check_eq "the backup folder is set" 200 "$(status_of "$(staff_call "$OWNER" PUT /settings/backup "${JSON[@]}" \
  -d "{\"schedule\":\"off\",\"keep\":5,\"folder\":\"$SHELF\"}" -o /dev/null)")"
ANSWER=$(staff_call "$OWNER" POST /backups "${JSON[@]}" -H "Idempotency-Key: backup-shelf" -d '{}')
check_eq "a backup into the full folder answers" 507 "$(status_of "$ANSWER")"
check_eq "naming the backup folder, not the hub's disk" \
  "[\"backup_folder_full\",\"The disk of the backup folder $SHELF is full: free some space on it or choose another backup folder\"]" \
  "$(member "${ANSWER% *}" '[j["error"]["code"], j["error"]["message"]]')"
check_eq "the backups page tells the same" \
  "\"The disk of the backup folder $SHELF is full: free some space on it or choose another backup folder\"" \
  "$(member "$(staff_call "$OWNER" GET /backups | sed 's/ [0-9]*$//')" 'j["lastError"]')"
check_eq "the hub itself is not degraded" '["ok",null]' "$(health)"
umount "$SHELF"

# --- a hub that never stored its identity, started on a full disk: /health only reads, so its
# first answer says the hub is degraded instead of refusing the identity's write
# (deleted while the hub runs and then killed, so the database's shared-memory file stays: a
# database whose companions must be made anew cannot open on a full disk)
sql "DELETE FROM setting WHERE key = 'hub_id'"
kill -KILL "$HUB_PID"
wait "$HUB_PID" 2>/dev/null
fill_disk
start_hub "$DATA" 0 "$WORK/hub3.log"
ANSWER=$(hub_curl -sS -w ' %{http_code}' "$API/health")
check_eq "the first health on the full disk answers" 200 "$(status_of "$ANSWER")"
check_eq "it says the disk is full" '["degraded","disk_full"]' \
  "$(member "${ANSWER% *}" '[j["status"], j["reason"]]')"
check_eq "no identity was written" 0 "$(sql "SELECT COUNT(*) FROM setting WHERE key = 'hub_id'")"
rm -f "$DISK/filler"
stop_hub
finish
