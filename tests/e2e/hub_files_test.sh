#!/usr/bin/env bash
# Black-box test of the data folder's modes: a fresh folder holds only 0700/0600 entries while
# the hub runs (SQLite's -wal and -shm included), and a folder left wider by a crash and a hand
# copy is narrowed at the next start, one warning per entry, without losing the identity or the
# replay key (a retry from before the restart still replays); a damaged replay key stops the
# start and is kept; and every file of the folders, as a FIFO, a link or a folder, is refused at
# once with its reason and left as it was.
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

# --- the folder-file table: every file the hub or the terminal keeps in its folders, replaced by
# a FIFO, a link to a 0644 file outside, a hard link to one (another name of that very file) or a
# folder, is refused at once with its reason, and what stands there (and what a link points at)
# is left as it was: a hard link's outside file keeps its 0644. Each start is bounded, so one that
# waits on a FIFO fails its check instead of hanging the test.
BASE="$WORK/base"
start_hub "$BASE" 0 "$WORK/base.log"
stop_hub "$HUB_PID" "the table's base folder is made"
rm -f "$BASE/kelpo.db-wal" "$BASE/kelpo.db-shm"
LINK="a symbolic link, not kelpo's own file"
REGULAR="not a regular file"
HARD="a file with more than one link, not kelpo's own file"
LEFTOVERS="cannot remove the leftovers of unfinished backups: Couldn't write the backup:"
# name | entry put there (fifo, link, hardlink, folder, file) | how the hub meets it: "stops" (the start
# ends, status 1), "lan" (it runs local-only, as for any identity it cannot load) or "runs" (it
# runs; its backups are refused) | the line it logs, $D standing for the case's data folder
FOLDER_FILES=(
  "kelpo.db|fifo|stops|cannot open database \$D/kelpo.db: \$D/kelpo.db is $REGULAR"
  "kelpo.db|link|stops|cannot open database \$D/kelpo.db: \$D/kelpo.db is $LINK"
  "kelpo.db|folder|stops|cannot open database \$D/kelpo.db: \$D/kelpo.db is $REGULAR"
  "kelpo.db|hardlink|stops|cannot open database \$D/kelpo.db: \$D/kelpo.db is $HARD"
  "kelpo.db-wal|fifo|stops|cannot open database \$D/kelpo.db: \$D/kelpo.db-wal is $REGULAR"
  "kelpo.db-wal|link|stops|cannot open database \$D/kelpo.db: \$D/kelpo.db-wal is $LINK"
  "kelpo.db-wal|folder|stops|cannot open database \$D/kelpo.db: \$D/kelpo.db-wal is $REGULAR"
  "kelpo.db-wal|hardlink|stops|cannot open database \$D/kelpo.db: \$D/kelpo.db-wal is $HARD"
  "kelpo.db-shm|fifo|stops|cannot open database \$D/kelpo.db: \$D/kelpo.db-shm is $REGULAR"
  "kelpo.db-shm|link|stops|cannot open database \$D/kelpo.db: \$D/kelpo.db-shm is $LINK"
  "kelpo.db-shm|folder|stops|cannot open database \$D/kelpo.db: \$D/kelpo.db-shm is $REGULAR"
  "replay-key|fifo|stops|cannot start the hub: cannot read the replay key \$D/replay-key: $REGULAR"
  "replay-key|link|stops|cannot start the hub: cannot read the replay key \$D/replay-key: $LINK"
  "replay-key|folder|stops|cannot start the hub: cannot read the replay key \$D/replay-key: $REGULAR"
  "replay-key|hardlink|stops|cannot start the hub: cannot read the replay key \$D/replay-key: $HARD"
  "local-token|fifo|stops|cannot write the local token: cannot replace \$D/local-token: $REGULAR"
  "local-token|link|stops|cannot write the local token: cannot replace \$D/local-token: $LINK"
  "local-token|folder|stops|cannot write the local token: cannot replace \$D/local-token: $REGULAR"
  "local-token|hardlink|stops|cannot write the local token: cannot replace \$D/local-token: $HARD"
  "hub-key.pem|fifo|lan|LAN listener off: cannot read the TLS key \$D/hub-key.pem: $REGULAR"
  "hub-key.pem|link|lan|LAN listener off: cannot read the TLS key \$D/hub-key.pem: $LINK"
  "hub-key.pem|folder|lan|LAN listener off: cannot read the TLS key \$D/hub-key.pem: $REGULAR"
  "hub-key.pem|hardlink|lan|LAN listener off: cannot read the TLS key \$D/hub-key.pem: $HARD"
  "hub-cert.pem|fifo|lan|LAN listener off: cannot read the TLS certificate \$D/hub-cert.pem: $REGULAR"
  "hub-cert.pem|link|lan|LAN listener off: cannot read the TLS certificate \$D/hub-cert.pem: $LINK"
  "hub-cert.pem|folder|lan|LAN listener off: cannot read the TLS certificate \$D/hub-cert.pem: $REGULAR"
  "hub-cert.pem|hardlink|lan|LAN listener off: cannot read the TLS certificate \$D/hub-cert.pem: $HARD"
  "backups|fifo|runs|$LEFTOVERS \$D/backups is not a folder"
  "backups|link|runs|$LEFTOVERS \$D/backups is a symbolic link, not kelpo's own folder"
  "backups|file|runs|$LEFTOVERS \$D/backups is not a folder"
)

# Puts a `kind` entry at `path`; a link points at `target`, and a hard link is another name of
# it, made outside as a 0644 copy of what the base folder holds under that name (a 0755 folder
# holding a 0644 file for a folder's name).
place_entry() {  # path, kind, target, name
  local path=$1 kind=$2 target=$3 name=$4
  rm -rf "$path"
  case $kind in
    fifo) mkfifo "$path" ;;
    folder) mkdir "$path" && echo kept >"$path/inside" ;;
    file) echo "not a folder" >"$path" ;;
    link | hardlink)
      mkdir -p "$(dirname "$target")"
      if [[ $name == backups ]]; then
        mkdir -m 0755 "$target" && echo kept >"$target/inside" && chmod 0644 "$target/inside"
      elif [[ -f $BASE/$name ]]; then
        cp "$BASE/$name" "$target" && chmod 0644 "$target"
      else
        echo "outside" >"$target" && chmod 0644 "$target"
      fi
      if [[ $kind == link ]]; then ln -s "$target" "$path"; else ln "$target" "$path"; fi
      ;;
  esac
}

# What stands at `path` and, for a link, what it points at: kind, mode and content; for a hard
# link its mode and count of links too, since the file is also the outside one.
entry_state() {  # path
  local path=$1
  if [[ -f $path && ! -L $path && $(stat -c %h "$path") -gt 1 ]]; then
    echo "hard link: $(stat -c '%F %a %h' "$path") $(sha256sum <"$path")"
  elif [[ -L $path ]]; then
    local target
    target=$(readlink "$path")
    echo "link to $target: $(stat -c '%F %a' "$target") $(find "$target" -type f -exec sha256sum {} + | sort | sha256sum)"
  else
    echo "$(stat -c %F "$path") $(find "$path" -type f -exec sha256sum {} + 2>/dev/null | sort | sha256sum)"
  fi
}

case_number=0
for row in "${FOLDER_FILES[@]}"; do
  IFS='|' read -r name kind meets line <<<"$row"
  case_number=$((case_number + 1))
  D="$WORK/table/$case_number"
  mkdir -p "$WORK/table" && cp -a "$BASE" "$D"
  place_entry "$D/$name" "$kind" "$WORK/outside/$case_number/$name" "$name"
  before=$(entry_state "$D/$name")
  expected=${line//\$D/$D}
  what="$name as a $kind"
  log="$WORK/table/$case_number.log"
  if [[ $meets == stops ]]; then
    status=0
    timeout 20 "$KELPO" hub --data-dir "$D" --lan-port 0 --no-announce >"$log" 2>&1 || status=$?
    check_eq "$what stops the start" 1 "$status"
  else
    start_hub "$D" 0 "$log"
    if [[ $meets == lan ]]; then
      check_eq "$what leaves the network listener off" "" "$LAN_PORT"
    else
      require_lan
      for _ in $(seq 1 100); do grep -qF "$expected" "$log" && break; sleep 0.1; done
    fi
    stop_hub "$HUB_PID" "the hub with $what stops cleanly"
  fi
  check_eq "$what: the log says why" 1 "$(grep -cF -- "$expected" "$log")"
  check_eq "$what is left as it was" "$before" "$(entry_state "$D/$name")"
done

# The terminal reads its device token file and writes its relay token the same way. The hub
# address is never reached: every case ends before the relay would call it.
TERMINAL=(timeout 20 "$KELPO" terminal --hub 127.0.0.1:9 --hub-id hub-1
  --fingerprint "$(printf %064d 0)")
echo "device-token" >"$WORK/device-token"
for kind in fifo link hardlink folder; do
  T="$WORK/terminal-$kind"
  mkdir -p "$T"
  reason=$REGULAR
  [[ $kind == link ]] && reason=$LINK
  [[ $kind == hardlink ]] && reason=$HARD
  place_entry "$T/device-token" "$kind" "$WORK/outside/terminal-$kind/device-token" device-token
  before=$(entry_state "$T/device-token")
  status=0
  "${TERMINAL[@]}" --device-token-file "$T/device-token" --data-dir "$T" >"$T.log" 2>&1 || status=$?
  check_eq "a device token file as a $kind stops the terminal" 2 "$status"
  check_eq "the terminal says why for a device token file as a $kind" 1 \
    "$(grep -cF "cannot read the device token file $T/device-token: $reason" "$T.log")"
  check_eq "the device token file as a $kind is left as it was" "$before" \
    "$(entry_state "$T/device-token")"

  place_entry "$T/relay-token" "$kind" "$WORK/outside/terminal-$kind/relay-token" relay-token
  before=$(entry_state "$T/relay-token")
  status=0
  "${TERMINAL[@]}" --device-token-file "$WORK/device-token" --data-dir "$T" >"$T.log" 2>&1 ||
    status=$?
  check_eq "a relay token as a $kind stops the terminal" 1 "$status"
  check_eq "the terminal says why for a relay token as a $kind" 1 \
    "$(grep -cF "cannot write the local token: cannot replace $T/relay-token: $reason" "$T.log")"
  check_eq "the relay token as a $kind is left as it was" "$before" "$(entry_state "$T/relay-token")"
done

# The app reads its role record the same way: it still serves its interface, and says why.
for kind in fifo link hardlink folder; do
  A="$WORK/app-$kind"
  mkdir -p "$A/data"
  reason=$REGULAR
  [[ $kind == link ]] && reason=$LINK
  [[ $kind == hardlink ]] && reason=$HARD
  place_entry "$A/data/device.json" "$kind" "$WORK/outside/app-$kind/device.json" device.json
  before=$(entry_state "$A/data/device.json")
  expected="cannot read device role: cannot read the device role $A/data/device.json: $reason"
  XDG_CONFIG_HOME="$A/config" XDG_STATE_HOME="$A/state" \
    "$KELPO" --headless --data-dir "$A/data" --lan-port 0 --no-announce >"$A.out" 2>"$A.err" &
  APP_PID=$!
  HUB_PIDS+=("$APP_PID")
  for _ in $(seq 1 200); do cat "$A.out" "$A.err" | grep -qF "$expected" && break; sleep 0.1; done
  check_eq "the app says why for a role record as a $kind" 1 \
    "$(cat "$A.out" "$A.err" | grep -cF "$expected")"
  stop_hub "$APP_PID" "the app with a role record as a $kind stops cleanly"
  check_eq "the role record as a $kind is left as it was" "$before" \
    "$(entry_state "$A/data/device.json")"
done

# --- `kelpo db` creates its database under the same mask
"$KELPO" db "$WORK/other.db" >/dev/null
check_eq "a database made by kelpo db" 600 "$(stat -c %a "$WORK/other.db")"

finish
