#!/usr/bin/env bash
# Black-box test of `kelpo hub` whose data folder goes away while it serves a load of writers,
# readers, /health and backups: moved aside, and deleted. From the removal on no write is
# acknowledged (503 `data_folder_gone`), nothing answers 500, /health answers degraded with that
# reason, and nothing is made at the folder's path (a backup asked for then included). A folder
# moved back is taken up again: writes are acknowledged, /health is ok, and every write
# acknowledged before and after is in the database.
# Usage: hub_data_folder_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_data_folder_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"

SETUP='{"restaurantName":"Casa Luz","currency":"EUR","timezone":"Europe/Madrid","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1000,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'

# Starts a hub on a fresh folder and signs the owner in: OWNER.
start_set_up() {  # data dir, log file
  start_hub "$1" 0 "$2"
  check_eq "setup" 201 "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" -o /dev/null | tr -d ' ')"
  OWNER=$(sign_in "$(sqlite3 "$1/kelpo.db" "SELECT id FROM staff WHERE name = 'Ana'")" 0123)
}

# Runs the load while the folder goes the way given (--moved or --deleted): RESULT.
load() {  # data dir, how
  RESULT=$(python3 "$(dirname "$0")/data_folder_load.py" --api "$API" --token "$TOKEN" \
    --session "$OWNER" --data "$1" "$2")
  echo "$2: $(member "$RESULT" '{k: v for k, v in j.items() if k != "made_ids"}')"
}

# What every removal must show.
check_removal() {  # what
  check_eq "$1: nothing answered 500" 0 "$(member "$RESULT" 'j["status_500"]')"
  check_eq "$1: no write acknowledged after the removal" 0 "$(member "$RESULT" 'j["created_after_removal"]')"
  check_eq "$1: nothing made at the path meanwhile" false "$(member "$RESULT" 'j["created_at_path"]')"
  check_eq "$1: /health said why, every time" '["degraded data_folder_gone"]' \
    "$(member "$RESULT" 'j["health_during"]')"
  check_eq "$1: writes were refused as the folder's" true \
    "$(member "$RESULT" '"write 503 data_folder_gone" in j["phases"]["during"]')"
  check_eq "$1: a backup was refused as the folder's" true \
    "$(member "$RESULT" '"backup 503 data_folder_gone" in j["phases"]["during"]')"
}

# --- moved aside, then back
MOVED="$WORK/moved"
start_set_up "$MOVED" "$WORK/moved.log"
load "$MOVED" --moved
check_removal "moved"
check_eq "moved: writes are acknowledged again once the folder is back" true \
  "$(member "$RESULT" 'any(k.startswith("write 201") for k in j["phases"]["after"])')"
check_eq "moved: /health is ok again" '["ok",null]' \
  "$(member "$(hub_curl -sS "$API/health")" '[j["status"], j["reason"]]')"
# Every write acknowledged, looked for by its id.
MISSING=$(python3 -c '
import json, sqlite3, sys
ids = json.loads(sys.stdin.read())["made_ids"]
db = sqlite3.connect(sys.argv[1], timeout=5)
kept = {row[0] for row in db.execute("SELECT id FROM category")}
print(len(ids), "acknowledged,", len([i for i in ids if i not in kept]), "missing")' "$MOVED/kelpo.db" <<<"$RESULT")
check_contains "moved: every acknowledged write is in the database" " acknowledged, 0 missing" "$MISSING"
check_eq "moved: the database is sound" ok "$(sqlite3 -cmd ".timeout 5000" "$MOVED/kelpo.db" "PRAGMA integrity_check")"
stop_hub "$HUB_PID" "moved: the hub stops cleanly"

# --- deleted
DELETED="$WORK/deleted"
start_set_up "$DELETED" "$WORK/deleted.log"
load "$DELETED" --deleted
check_removal "deleted"
stop_hub "$HUB_PID" "deleted: the hub stops cleanly"
check_eq "deleted: nothing made at the path by the stop" false \
  "$([[ -e $DELETED ]] && echo true || echo false)"
check_contains "deleted: the log says why writes are refused" "moved or deleted" "$(cat "$WORK/deleted.log")"
finish
