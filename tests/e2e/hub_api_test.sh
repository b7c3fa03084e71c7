#!/usr/bin/env bash
# Black-box test of `kelpo hub` with its store: health, first-run setup, idempotent POSTs, and
# device tokens with their per-kind access over the pinned TLS listener.
# Usage: hub_api_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_api_test.sh <kelpo binary>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

start_hub
require_lan

# --- health before setup: a hub id, no name, an empty log
HEALTH=$(curl -sS "$API/health")
HUB_ID=$(json_member "$HEALTH" hubId | tr -d '"')
check_eq "hub id is an identifier" 1 "$([[ $HUB_ID =~ ^[0-9a-f-]{36}$ ]] && echo 1)"
check_eq "no name before setup" null "$(json_member "$HEALTH" name)"
check_eq "empty log: seq 0" 0 "$(json_member "$HEALTH" seq)"
check_eq "the same hub id on the next call" "\"$HUB_ID\"" "$(json_member "$(curl -sS "$API/health")" hubId)"

# --- setup status before setup
check_eq "GET /setup before setup" '{"completed":false,"location":null} 200' "$(local_call GET /setup)"

# --- POST /setup: the idempotency key comes first, then the body, then validation
SETUP_OK='{"restaurantName":"  Casa Luz ","currency":" mxn ","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true},{"name":"Exento","rateBp":0,"isDefault":false}],"ownerName":"Ana","ownerPin":"0123"}'
JSON=(-H "Content-Type: application/json")
check_contains "POST without Idempotency-Key" '"code":"missing_idempotency_key"' \
  "$(local_call POST /setup "${JSON[@]}" -d "$SETUP_OK")"
check_contains "a malformed body is 400" 'invalid_json' \
  "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: bad-1" -d '{')"
BAD='{"restaurantName":" ","currency":"xyz","timezone":"utc","locale":"ES","taxInclusive":false,"taxRates":[{"name":"IVA","rateBp":-1,"isDefault":false},{"name":"iva","rateBp":10001,"isDefault":false}],"ownerName":"","ownerPin":"12a"}'
INVALID=$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: bad-2" -d "$BAD")
check_eq "every validation failure at once, in order" \
  '{"error":{"code":"validation_failed","details":{"fields":[{"code":"required","field":"restaurantName"},{"code":"required","field":"ownerName"},{"code":"unsupported","field":"currency"},{"code":"invalid","field":"timezone"},{"code":"unsupported","field":"locale"},{"code":"digits_only","field":"ownerPin"},{"code":"out_of_range","field":"taxRates.0.rateBp"},{"code":"duplicate","field":"taxRates.1.name"},{"code":"out_of_range","field":"taxRates.1.rateBp"},{"code":"one_default_required","field":"taxRates"}]},"message":"invalid input (restaurantName: required, ownerName: required, currency: unsupported, timezone: invalid, locale: unsupported, ownerPin: digits_only, taxRates.0.rateBp: out_of_range, taxRates.1.name: duplicate, taxRates.1.rateBp: out_of_range, taxRates: one_default_required)"}} 422' \
  "$INVALID"
check_eq "the stored 422 replays" "$INVALID" \
  "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: bad-2" -d "$BAD")"

CREATED=$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup-1" -d "$SETUP_OK")
check_eq "setup answers 201" 201 "${CREATED##* }"
LOCATION=${CREATED% *}
check_contains "location in declared order, trimmed and upper-cased" \
  '"name":"Casa Luz","currency":"MXN","currencyDigits":2,"timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"createdAt":' \
  "$LOCATION"

REPLAY=$(curl -sS -i -X POST -H "Authorization: Bearer $TOKEN" "${JSON[@]}" -H "Idempotency-Key: setup-1" \
  -d "$SETUP_OK" "$API/setup" | tr -d '\r')
check_contains "same key and body: replayed status" "HTTP/1.1 201" "$REPLAY"
check_contains "same key and body: replay header" "idempotent-replayed: true" "$REPLAY"
check_eq "same key and body: the first body" "$LOCATION" "$(tail -n 1 <<<"$REPLAY")"
check_eq "same key, other body" \
  '{"error":{"code":"idempotency_key_reused","message":"This Idempotency-Key was already used for a different request"}} 422' \
  "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup-1" -d "${SETUP_OK/Ana/Bea}")"
check_eq "a second setup with a new key" \
  '{"error":{"code":"already_set_up","message":"This hub has already been set up"}} 409' \
  "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup-2" -d "$SETUP_OK")"
check_eq "GET /setup after setup" "{\"completed\":true,\"location\":$LOCATION} 200" "$(local_call GET /setup)"

HEALTH=$(curl -sS "$API/health")
check_eq "health names the restaurant" '"Casa Luz"' "$(json_member "$HEALTH" name)"
check_eq "health counts the setup's events" 1 "$(($(json_member "$HEALTH" seq) >= 4))"
check_eq "one location, two rates, one owner" "1|2|1" \
  "$(sqlite3 "$DATA/kelpo.db" "SELECT (SELECT COUNT(*) FROM location), (SELECT COUNT(*) FROM tax_rate), (SELECT COUNT(*) FROM staff WHERE role = 'owner' AND pin_length = 4)")"

# --- device tokens: rows with known token hashes, as pairing would leave them
token_of() { printf '%064x' "$1"; }
hash_of() { printf '%s' "$1" | sha256sum | cut -d' ' -f1; }
REG=$(token_of 1) KDS=$(token_of 2) TAB=$(token_of 3) GONE=$(token_of 4)
sqlite3 "$DATA/kelpo.db" <<SQL
INSERT INTO device (id, name, kind, token_hash, created_at, updated_at)
VALUES ('dev-reg', 'Caja', 'register', '$(hash_of "$REG")', 1, 1),
       ('dev-kds', 'Cocina', 'kds', '$(hash_of "$KDS")', 1, 1),
       ('dev-tab', 'Mesa', 'table', '$(hash_of "$TAB")', 1, 1);
INSERT INTO device (id, name, kind, token_hash, revoked_at, created_at, updated_at)
VALUES ('dev-gone', 'Vieja', 'mobile', '$(hash_of "$GONE")', 5, 1, 1);
SQL
device_call() {  # token, method, path, curl arguments: prints the status
  local token=$1 method=$2 path=$3
  shift 3
  "${PINNED[@]}" -o /dev/null -w '%{http_code}' -X "$method" -H "Authorization: Bearer $token" "$@" "$LAN$path"
}
check_eq "a register reads /setup" 200 "$(device_call "$REG" GET /setup)"
check_eq "a station screen reads /setup" 200 "$(device_call "$KDS" GET /setup)"
check_eq "a table tablet reads /setup" 200 "$(device_call "$TAB" GET /setup)"
check_eq "HEAD counts as GET for a station screen" 200 "$(device_call "$KDS" HEAD /setup -I)"
FORBIDDEN='{"error":{"code":"forbidden","message":"This device can'"'"'t do that. Use a register or the waiter app."}}'
check_eq "a station screen may not POST /setup" "$FORBIDDEN 403" \
  "$("${PINNED[@]}" -w ' %{http_code}' -X POST -H "Authorization: Bearer $KDS" "${JSON[@]}" \
    -H "Idempotency-Key: k" -d "$SETUP_OK" "$LAN/setup")"
check_eq "a table tablet may not POST /setup" 403 \
  "$(device_call "$TAB" POST /setup "${JSON[@]}" -H "Idempotency-Key: k" -d "$SETUP_OK")"
check_eq "a revoked device is refused" 401 "$(device_call "$GONE" GET /setup)"
check_eq "an unknown token is refused" 401 "$(device_call "$(token_of 9)" GET /setup)"
check_eq "a device token on the loopback is refused" 401 \
  "$(curl -sS -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $REG" "$API/setup")"
check_eq "the refused station screen's sighting is recorded" "127.0.0.1|1" \
  "$(sqlite3 "$DATA/kelpo.db" "SELECT last_ip, last_seen_at > 1 FROM device WHERE id = 'dev-kds'")"

# The register reuses the key the hub's own interface set up with: keys are per caller, so
# its request runs (409) instead of replaying the interface's 201.
SCOPED=$("${PINNED[@]}" -i -X POST -H "Authorization: Bearer $REG" "${JSON[@]}" \
  -H "Idempotency-Key: setup-1" -d "$SETUP_OK" "$LAN/setup" | tr -d '\r')
check_contains "same key from another caller runs separately" "HTTP/1.1 409" "$SCOPED"
check_eq "... and is not a replay" 0 "$(grep -c idempotent-replayed <<<"$SCOPED")"

# --- the hub id survives a restart
stop_hub
start_hub
require_lan
check_eq "the hub id survives a restart" "\"$HUB_ID\"" "$(json_member "$(curl -sS "$API/health")" hubId)"
stop_hub

finish
