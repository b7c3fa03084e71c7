#!/usr/bin/env bash
# Black-box test of backups on `kelpo hub`: the overview, a backup on demand, the settings and
# their refusals, refused restore names, a restore of a listed copy staged and swapped in at the
# next start (the restored data served, the event sequence continuing above the old one), a
# hub killed during a backup leaving its database and backup folder sound, and the next start
# removing what unfinished backups left.
# Usage: hub_backup_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_backup_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"

JSON=(-H "Content-Type: application/json")
code_of() { "$@" -o /dev/null | tr -d ' '; }
staff_call() {  # session, method, path, curl arguments
  local session=$1
  shift
  local_call "$@" -H "X-Staff-Session: $session"
}
sign_in() {  # prints the owner's session token
  local answer
  answer=$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$ANA\",\"pin\":\"0123\"}")
  member "${answer% *}" 'j["token"]' | tr -d '"'
}
mode_of() { stat -c '%a' "$1"; }

start_hub
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(code_of local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP")"
ANA=$(sql "SELECT id FROM staff WHERE name = 'Ana'")
OWNER=$(sign_in)

# --- overview and settings
check_eq "no session, no overview" 401 "$(code_of local_call GET /backups)"
OVERVIEW=$(staff_call "$OWNER" GET /backups)
check_eq "overview answers 200" 200 "${OVERVIEW##* }"
OVERVIEW=${OVERVIEW% *}
check_eq "overview members in order" '["settings","folder","lastBackupAt","lastError","restorePending","files"]' \
  "$(member "$OVERVIEW" 'list(j)')"
check_eq "default settings" '{"folder":null,"schedule":"daily","time":"23:30","everyHours":6,"keep":14}' \
  "$(member "$OVERVIEW" 'j["settings"]')"
check_eq "default folder beside the database" "\"$DATA/backups\"" "$(member "$OVERVIEW" 'j["folder"]')"
check_eq "nothing pending" false "$(member "$OVERVIEW" 'j["restorePending"]')"

REFUSED=$(staff_call "$OWNER" PUT /settings/backup "${JSON[@]}" -d '{"keep":0,"time":"7:5"}')
check_eq "bad settings listed together" '[{"code":"invalid","field":"time"},{"code":"out_of_range","field":"keep"}] 422' \
  "$(member "${REFUSED% *}" 'j["error"]["details"]["fields"]') ${REFUSED##* }"
SAVED=$(staff_call "$OWNER" PUT /settings/backup "${JSON[@]}" -d '{"schedule":"off","keep":5,"folder":"  "}')
check_eq "settings saved, blank folder is none" '{"folder":null,"schedule":"off","time":"23:30","everyHours":6,"keep":5} 200' \
  "$(member "${SAVED% *}" 'j["settings"]') ${SAVED##* }"
check_eq "stored with sorted keys" '{"everyHours":6,"folder":null,"keep":5,"schedule":"off","time":"23:30"}' \
  "$(sql "SELECT value FROM setting WHERE key = 'backup'")"

# --- a backup on demand
check_eq "a backup needs an Idempotency-Key" 400 "$(code_of staff_call "$OWNER" POST /backups)"
MADE=$(staff_call "$OWNER" POST /backups -H "Idempotency-Key: backup-1")
check_eq "backup answers 201" 201 "${MADE##* }"
MADE=${MADE% *}
NAME=$(member "$MADE" 'j["name"]' | tr -d '"')
check_eq "named kelpo-<local stamp>.db" 1 "$([[ $NAME =~ ^kelpo-[0-9]{8}-[0-9]{9}\.db$ ]] && echo 1)"
check_eq "the file is private" 600 "$(mode_of "$DATA/backups/$NAME")"
check_eq "the copy is a sound database" ok "$(sqlite3 "$DATA/backups/$NAME" 'PRAGMA integrity_check')"
LISTED=$(staff_call "$OWNER" GET /backups)
LISTED=${LISTED% *}
check_eq "listed with its path" "\"$DATA/backups/$NAME\"" \
  "$(member "$LISTED" '[f["path"] for f in j["files"] if f["name"] == "'"$NAME"'"][0]')"
check_eq "last backup recorded" 1 "$(member "$LISTED" '1 if isinstance(j["lastBackupAt"], int) and j["lastError"] is None else 0')"

# --- restore names
for bad in '../x.db' 'copies/x.db' 'copies\\x.db' 'x..db'; do
  ANSWER=$(staff_call "$OWNER" POST /backups/restore "${JSON[@]}" -H "Idempotency-Key: bad-$RANDOM" -d "{\"file\":\"$bad\"}")
  check_eq "restore of $bad refused" "\"That file isn't a usable kelpo backup (bad file name)\" 422" \
    "$(member "${ANSWER% *}" 'j["error"]["message"]') ${ANSWER##* }"
done
check_eq "a refused restore stages nothing" 0 "$(ls "$DATA" | grep -c restore)"

# --- a file that is no backup is refused where it lies, before anything is copied: 4 GiB of which
# only the first line is on disk, a file the system calls regular but cannot read as one, a FIFO
printf 'a disk image, not a database\n' >"$WORK/disk.img" && truncate -s 4G "$WORK/disk.img"
mkfifo "$WORK/pipe.db"
BESIDE=$(ls -a "$DATA")
for refused in "$WORK/disk.img|file is not a database" "/proc/self/mem|" "$WORK/pipe.db|not a regular file"; do
  file=${refused%%|*} detail=${refused#*|}
  ANSWER=$(staff_call "$OWNER" POST /backups/restore "${JSON[@]}" -H "Idempotency-Key: odd-$RANDOM" -d "{\"file\":\"$file\"}")
  check_eq "restore of $file refused as no usable backup" '"invalid_backup" 422' \
    "$(member "${ANSWER% *}" 'j["error"]["code"]') ${ANSWER##* }"
  [[ -n $detail ]] && check_contains "restore of $file names why" "($detail)" "${ANSWER% *}"
done
check_eq "nothing was written beside the database" "$BESIDE" "$(ls -a "$DATA")"
check_eq "the refusals leave the data folder small" 1 "$(( $(du -sk "$DATA" | cut -f1) < 1048576 ))"

# --- a change after the backup, then the restore of the listed copy
check_eq "a staff member added after the backup" 201 \
  "$(code_of staff_call "$OWNER" POST /staff "${JSON[@]}" -H "Idempotency-Key: staff-mia" -d '{"name":"Mia","role":"manager","pin":"13579"}')"
STAGED=$(staff_call "$OWNER" POST /backups/restore "${JSON[@]}" -H "Idempotency-Key: restore-1" -d "{\"file\":\"$NAME\"}")
check_eq "restore staged" '{"restaurant":"Casa Luz","restartRequired":true} 200' "$STAGED"
check_eq "the staged file is private" 600 "$(mode_of "$DATA/kelpo.db.restore")"
PENDING=$(staff_call "$OWNER" GET /backups)
PENDING=${PENDING% *}
check_eq "restore pending" true "$(member "$PENDING" 'j["restorePending"]')"
check_eq "a safety copy listed" 1 "$(member "$PENDING" 'len([f for f in j["files"] if f["name"].startswith("kelpo-before-restore-")])')"
check_eq "audit row of the staging" "backup.restore_staged|$ANA|Casa Luz" \
  "$(sql "SELECT action || '|' || staff_id || '|' || json_extract(details, '$.restaurant') FROM audit_log WHERE action = 'backup.restore_staged'")"
OLD_SEQ=$(sql "SELECT MAX(seq) FROM event")

stop_hub
start_hub
check_contains "the swap is logged" "restored the staged backup" "$(cat "$HUB_LOG")"
check_eq "the previous database set aside" 1 "$([[ -f $DATA/kelpo.db.before-restore ]] && echo 1)"
check_eq "nothing staged any more" 0 "$([[ -e $DATA/kelpo.db.restore ]] && echo 1 || echo 0)"
OWNER=$(sign_in)
DIRECTORY=$(local_call GET /staff/directory)
check_eq "the restored data is served (no Mia)" '["Ana"] 200' "$(member "${DIRECTORY% *}" '[m["name"] for m in j]') ${DIRECTORY##* }"
check_eq "a new change after the restore" 201 \
  "$(code_of staff_call "$OWNER" POST /staff "${JSON[@]}" -H "Idempotency-Key: staff-eva" -d '{"name":"Eva","role":"waiter","pin":"2468"}')"
NEW_SEQ=$(sql "SELECT MIN(seq) FROM event WHERE type = 'staff.created' AND json_extract(payload, '$.name') = 'Eva'")
check_eq "the event sequence continues beyond the replay limit above the old log" 1 \
  "$([[ $NEW_SEQ -gt $((OLD_SEQ + 1000)) ]] && echo 1)"
AFTER=$(staff_call "$OWNER" GET /backups)
check_eq "no restore pending after the start" false "$(member "${AFTER% *}" 'j["restorePending"]')"

# --- a hub killed during a backup
stop_hub
sql "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)
     INSERT INTO event (id, type, entity, entity_id, payload, created_at)
     SELECT lower(hex(randomblob(16))), 'test.filler', 'test', 'x', json_object('pad', hex(randomblob(1000))), 0 FROM n"
start_hub
OWNER=$(sign_in)
COPIES_BEFORE=$(compgen -G "$DATA/backups/kelpo-*.db" | wc -l)
staff_call "$OWNER" POST /backups -H "Idempotency-Key: backup-killed" >/dev/null 2>&1 &
CALL=$!
# The copy of some 60 MB is written, flushed and verified under a temporary name before it takes
# its own. As soon as that name shows, the hub is frozen (SIGSTOP), so the kill lands during the
# copy and not after it, however the machine schedules the two.
CAUGHT=0
for _ in $(seq 1 5000); do
  if compgen -G "$DATA/backups/*.partial" >/dev/null; then
    kill -STOP "$HUB_PID"
    compgen -G "$DATA/backups/*.partial" >/dev/null &&
      [[ $(compgen -G "$DATA/backups/kelpo-*.db" | wc -l) == "$COPIES_BEFORE" ]] && CAUGHT=1
    break
  fi
  kill -0 "$CALL" 2>/dev/null || break
  sleep 0.002
done
kill -KILL "$HUB_PID"
kill -CONT "$HUB_PID" 2>/dev/null
wait "$HUB_PID" 2>/dev/null
wait "$CALL" 2>/dev/null
HUB_PIDS=()
check_eq "the kill lands while the copy is being written" 1 "$CAUGHT"
check_eq "the database is sound after the kill" ok "$(sql 'PRAGMA integrity_check')"
SOUND=1
for f in "$DATA"/backups/kelpo-*.db; do
  [[ $(sqlite3 "$f" 'PRAGMA integrity_check' 2>&1) == ok ]] || SOUND=0
done
check_eq "every listed backup name holds a sound copy" 1 "$SOUND"
# Beside what the kill left, an unfinished copy and its journal as an older crash leaves them: the
# start sweeps them away by itself (the listing would hide them either way), and nothing else.
LEFT="$DATA/backups/kelpo-20250101-000000000.db.0123456789ab.partial"
printf 'half a copy' >"$LEFT"
printf 'its journal' >"$LEFT-journal"
printf 'notes' >"$DATA/backups/notes.txt"
start_hub
for _ in $(seq 1 100); do
  compgen -G "$DATA/backups/*.partial*" >/dev/null || break
  sleep 0.1
done
check_eq "the start removes unfinished copies and their journals" "" \
  "$(cd "$DATA/backups" && compgen -G '*.partial*')"
check_eq "and leaves other files alone" notes "$(cat "$DATA/backups/notes.txt")"
OWNER=$(sign_in)
FILES=$(staff_call "$OWNER" GET /backups)
check_eq "no partial copy is listed" 0 "$(member "${FILES% *}" 'len([f for f in j["files"] if not f["name"].endswith(".db")])')"
check_eq "the hub serves after the kill" 200 "$(code_of staff_call "$OWNER" GET /backups)"
stop_hub

finish
