#!/usr/bin/env bash
# Black-box test of the data folder's modes: a fresh folder holds only 0700/0600 entries while
# the hub runs (SQLite's -wal and -shm included), and a folder left wider by a crash and a hand
# copy is narrowed at the next start, one warning per entry, without losing the identity.
# Usage: hub_files_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_files_test.sh <kelpo binary>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

KEPT=(kelpo.db kelpo.db-wal kelpo.db-shm hub-key.pem hub-cert.pem local-token)

# Every entry of the folder whose mode is not the private one, as "mode name" lines.
wide_entries() {
  find "$DATA" -mindepth 1 \( -type d ! -perm 0700 -o ! -type d ! -perm 0600 \) -printf '%m %P\n' | sort
}

# --- a fresh folder, while the hub runs
start_hub
require_lan
check_eq "fresh data folder mode" 700 "$(stat -c %a "$DATA")"
for name in "${KEPT[@]}"; do
  check_eq "fresh $name mode" 600 "$(stat -c %a "$DATA/$name" 2>&1)"
done
check_eq "no entry of the fresh folder is wider" "" "$(wide_entries)"
check_eq "nothing to narrow in a fresh folder" 0 "$(grep -c 'narrowed the mode' "$HUB_LOG")"
FINGERPRINT=$(openssl x509 -in "$DATA/hub-cert.pem" -outform DER | sha256sum | cut -d' ' -f1)

# --- a crash leaves -wal and -shm behind; then every kept entry is widened by hand
kill -KILL "$HUB_PID"
wait "$HUB_PID" 2>/dev/null
HUB_PIDS=()
for name in kelpo.db-wal kelpo.db-shm; do
  check_eq "$name is left by the crash" 1 "$([[ -f $DATA/$name ]] && echo 1)"
done
chmod 0755 "$DATA"
for name in "${KEPT[@]}"; do chmod 0644 "$DATA/$name"; done
chmod 0666 "$DATA/local-token"

start_hub "$DATA" 0 "$WORK/widened.log"
require_lan
check_contains "the folder is narrowed with a warning" \
  "narrowed the mode of $DATA from 0755 to 0700" "$(cat "$HUB_LOG")"
for name in "${KEPT[@]}"; do
  old=0644
  [[ $name == local-token ]] && old=0666
  check_eq "$name narrowed back" 600 "$(stat -c %a "$DATA/$name")"
  check_eq "one warning names $name and its old mode" 1 \
    "$(grep -c "warn.*narrowed the mode of $DATA/$name from $old to 0600\$" "$HUB_LOG")"
done
check_eq "the folder narrowed back" 700 "$(stat -c %a "$DATA")"
check_eq "no entry of the widened folder stays wider" "" "$(wide_entries)"
check_eq "the warnings carry no secret" 0 "$(grep -c -e "$TOKEN" -e "PRIVATE KEY" "$HUB_LOG")"
check_eq "the identity survives the narrowing" "$FINGERPRINT" \
  "$(openssl x509 -in "$DATA/hub-cert.pem" -outform DER | sha256sum | cut -d' ' -f1)"
check_eq "the hub serves with its narrowed key" 200 \
  "$("${PINNED[@]}" -o /dev/null -w '%{http_code}' "$LAN/health")"
stop_hub

# --- `kelpo db` creates its database under the same mask
"$KELPO" db "$WORK/other.db" >/dev/null
check_eq "a database made by kelpo db" 600 "$(stat -c %a "$WORK/other.db")"

finish
