#!/usr/bin/env bash
# Black-box test of the data folder's modes: a fresh folder holds only 0700/0600 entries while
# the hub runs (SQLite's -wal and -shm included), and a folder left wider by a crash and a hand
# copy is narrowed at the next start, one warning per entry, without losing the identity or the
# replay key (a retry from before the restart still replays); a damaged replay key stops the
# start and is kept.
# Usage: hub_files_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_files_test.sh <kelpo binary>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

KEPT=(kelpo.db kelpo.db-wal kelpo.db-shm hub-key.pem hub-cert.pem local-token replay-key)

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
check_eq "the replay key holds 32 bytes" 32 "$(stat -c %s "$DATA/replay-key")"
REPLAY_KEY=$(sha256sum <"$DATA/replay-key")
# The setup carries the owner's PIN: what its row keeps is keyed, not the body's SHA-256.
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
setup_call() { local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" "$@"; }
SETUP_ANSWER=$(setup_call)
check_eq "the setup is answered" 201 "${SETUP_ANSWER##* }"
STORED_HASH=$(sql "SELECT request_hash FROM idempotency WHERE key = 'setup'")
check_eq "the stored hash is keyed" "hmac:" "${STORED_HASH:0:5}"
check_eq "the stored hash holds no plain SHA-256 of the body" 0 \
  "$(grep -c "$(printf %s "$SETUP" | sha256sum | cut -d' ' -f1)" <<<"$STORED_HASH")"

# --- a crash leaves -wal and -shm behind; then every kept entry is widened by hand
kill -KILL "$HUB_PID"
wait "$HUB_PID" 2>/dev/null
HUB_PIDS=()
for name in kelpo.db-wal kelpo.db-shm; do
  check_eq "$name is left by the crash" 1 "$([[ -f $DATA/$name ]] && echo 1)"
done
# As an older version kept it: the body's plain SHA-256; the next start keys it again. The
# crash's -wal and -shm stay for the narrowing below.
sqlite3 -cmd ".timeout 5000" -cmd ".filectrl persist_wal 1" "$DATA/kelpo.db" \
  "UPDATE idempotency SET request_hash = '$(printf %s "$SETUP" | sha256sum | cut -d' ' -f1)'
   WHERE key = 'setup'" >/dev/null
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
check_contains "the plain hash of an older version is keyed at start" \
  "replay store: 1 older request hashes keyed" "$(cat "$HUB_LOG")"
check_eq "the setup's row holds its keyed hash again" "$STORED_HASH" \
  "$(sql "SELECT request_hash FROM idempotency WHERE key = 'setup'")"
check_eq "no entry of the widened folder stays wider" "" "$(wide_entries)"
check_eq "the warnings carry no secret" 0 "$(grep -c -e "$TOKEN" -e "PRIVATE KEY" "$HUB_LOG")"
check_eq "the identity survives the narrowing" "$FINGERPRINT" \
  "$(openssl x509 -in "$DATA/hub-cert.pem" -outform DER | sha256sum | cut -d' ' -f1)"
check_eq "the hub serves with its narrowed key" 200 \
  "$("${PINNED[@]}" -o /dev/null -w '%{http_code}' "$LAN/health")"
check_contains "the setup's retry after the restart replays" "idempotent-replayed: true" \
  "$(setup_call -D - -o /dev/null)"
check_eq "the replayed setup answers as the first did" "$SETUP_ANSWER" "$(setup_call)"
stop_hub
check_eq "the replay key survives the restart" "$REPLAY_KEY" "$(sha256sum <"$DATA/replay-key")"

# --- a damaged replay key stops the start and is kept for its owner to look at
head -c 5 /dev/urandom >"$DATA/replay-key"
DAMAGED=$(sha256sum <"$DATA/replay-key")
status=0
timeout 30 "$KELPO" hub --data-dir "$DATA" --lan-port 0 --no-announce >"$WORK/damaged.log" 2>&1 ||
  status=$?
check_eq "a damaged replay key stops the hub" 1 "$status"
check_contains "the log says why" \
  "cannot start the hub: the replay key $DATA/replay-key holds 5 bytes instead of 32" \
  "$(cat "$WORK/damaged.log")"
check_eq "the damaged key is left as it was" "$DAMAGED" "$(sha256sum <"$DATA/replay-key")"

# --- `kelpo db` creates its database under the same mask
"$KELPO" db "$WORK/other.db" >/dev/null
check_eq "a database made by kelpo db" 600 "$(stat -c %a "$WORK/other.db")"

finish
