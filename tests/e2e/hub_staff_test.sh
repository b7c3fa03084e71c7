#!/usr/bin/env bash
# Black-box test of staff access on `kelpo hub`: the lock-screen directory, PIN sign-in and its
# lockout, permission refusals, a manager's override, staff changes with their events, audit
# rows and revoked sessions, and sessions bound to the device that opened them.
# Usage: hub_staff_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_staff_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"

JSON=(-H "Content-Type: application/json")
code_of() { "$@" -o /dev/null | tr -d ' '; }  # a call's status alone
# A call as a signed-in person: session token, method, path, curl arguments; prints "body status".
staff_call() {
  local session=$1
  shift
  local_call "$@" -H "X-Staff-Session: $session"
}

start_hub
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(code_of local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP")"
ANA=$(sql "SELECT id FROM staff WHERE name = 'Ana'")

# --- the lock screen and signing in
DIRECTORY=$(local_call GET /staff/directory)
check_eq "directory tile of the owner" "[{\"id\":\"$ANA\",\"name\":\"Ana\",\"role\":\"owner\",\"pinLength\":4}] 200" "$DIRECTORY"
check_eq "sign-in needs no staff session and no Idempotency-Key" 201 \
  "$(code_of local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$ANA\",\"pin\":\"0123\"}")"
SIGNED=$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$ANA\",\"pin\":\"0123\"}")
check_eq "sign-in answers 201" 201 "${SIGNED##* }"
SIGNED=${SIGNED% *}
OWNER=$(member "$SIGNED" 'j["token"]' | tr -d '"')
check_eq "the token is 64 hex digits" 1 "$([[ $OWNER =~ ^[0-9a-f]{64}$ ]] && echo 1)"
check_eq "the expiry is the stored one, twelve hours on" "$(member "$SIGNED" 'j["expiresAt"]')|43200000" \
  "$(sql "SELECT expires_at, expires_at - created_at FROM staff_session ORDER BY created_at DESC, rowid DESC LIMIT 1")"
check_eq "members in declared order" '["token","expiresAt","staff","permissions"]' "$(member "$SIGNED" 'list(j)')"
check_eq "an owner holds all sixteen permissions" 16 "$(member "$SIGNED" 'len(j["permissions"])')"
check_eq "no session answer is kept for replay" 0 "$(sql "SELECT COUNT(*) FROM idempotency WHERE path LIKE '%session%'")"
check_eq "only the token's hash is stored" "0|2" \
  "$(sql "SELECT (SELECT COUNT(*) FROM staff_session WHERE token_hash = '$OWNER'), COUNT(*) FROM staff_session")"
check_eq "the current session" "$(member "$SIGNED" '{"staff": j["staff"], "permissions": j["permissions"]}') 200" \
  "$(staff_call "$OWNER" GET /sessions/current)"

# --- staff changes: events, audit rows
new_staff() {  # name, role, pin, key: sets NEW_ID to the new member's id
  local made
  made=$(staff_call "$OWNER" POST /staff "${JSON[@]}" -H "Idempotency-Key: $4" \
    -d "{\"name\":\"$1\",\"role\":\"$2\",\"pin\":\"$3\"}")
  check_eq "create $1 answers 201" 201 "${made##* }"
  NEW_ID=$(member "${made% *}" 'j["id"]' | tr -d '"')
}
new_staff Mia manager 13579 staff-mia
MIA=$NEW_ID
new_staff Cruz cashier 2468 staff-cruz
CRUZ=$NEW_ID
check_eq "creating needs an Idempotency-Key" 400 \
  "$(code_of staff_call "$OWNER" POST /staff "${JSON[@]}" -d '{"name":"Eva","role":"waiter","pin":"1111"}')"
check_eq "staff.created events carry the member" "manager|cashier" \
  "$(sql "SELECT group_concat(json_extract(payload, '$.role'), '|') FROM (SELECT payload FROM event WHERE type = 'staff.created' AND entity_id IN ('$MIA', '$CRUZ') ORDER BY seq)")"
check_eq "audit rows of the creations" "staff.created|$ANA|$MIA,staff.created|$ANA|$CRUZ" \
  "$(sql "SELECT group_concat(action || '|' || staff_id || '|' || entity_id, ',') FROM (SELECT * FROM audit_log WHERE action = 'staff.created' ORDER BY rowid)")"

CASHIER_IN=$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$CRUZ\",\"pin\":\"2468\"}")
CASHIER=$(member "${CASHIER_IN% *}" 'j["token"]' | tr -d '"')
check_eq "a cashier's permissions" '["take_orders","take_payments","open_shift","view_own_sales"]' \
  "$(member "${CASHIER_IN% *}" 'j["permissions"]')"

# --- refusals and a manager's override
check_eq "a cashier may not read the audit log" \
  '{"error":{"code":"forbidden","details":{"permission":"view_reports"},"message":"Your role doesn'"'"'t allow this"}} 403' \
  "$(staff_call "$CASHIER" GET /audit)"
check_eq "no session, no audit log" 401 "$(code_of local_call GET /audit)"
check_eq "a cashier can't approve" 403 \
  "$(code_of staff_call "$CASHIER" POST /overrides "${JSON[@]}" -d "{\"approverId\":\"$CRUZ\",\"pin\":\"2468\",\"permission\":\"refund\"}")"
GRANT=$(staff_call "$CASHIER" POST /overrides "${JSON[@]}" \
  -d "{\"approverId\":\"$MIA\",\"pin\":\"13579\",\"permission\":\"open_drawer\",\"reason\":\"change\"}")
check_eq "the manager's grant" "201 \"$MIA\" \"Mia\" 64" \
  "${GRANT##* } $(member "${GRANT% *}" 'j["approverId"]') $(member "${GRANT% *}" 'j["approverName"]') $(member "${GRANT% *}" 'len(j["overrideToken"])')"
check_eq "the grant is bound to the requester and the permission" "open_drawer|$MIA|$CRUZ" \
  "$(sql "SELECT permission || '|' || approver_id || '|' || requested_by FROM override_token")"
AUDIT=$(staff_call "$OWNER" GET /audit)
check_eq "the audit log names the approver" \
  "{\"action\":\"override.granted\",\"staffId\":\"$CRUZ\",\"staffName\":\"Cruz\",\"approvedBy\":\"$MIA\",\"approverName\":\"Mia\",\"details\":{\"permission\":\"open_drawer\",\"reason\":\"change\"}}" \
  "$(member "${AUDIT% *}" '{k: j[0][k] for k in ["action","staffId","staffName","approvedBy","approverName","details"]}')"

# --- five wrong PINs lock the person out
for i in 1 2 3 4 5; do
  WRONG=$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$CRUZ\",\"pin\":\"000$i\"}")
done
check_eq "the fifth wrong PIN is still 401" \
  '{"error":{"code":"invalid_pin","message":"Wrong PIN"}} 401' "$WRONG"
LOCKED=$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$CRUZ\",\"pin\":\"2468\"}")
check_eq "then even the right PIN is 429" "429 \"too_many_attempts\"" \
  "${LOCKED##* } $(member "${LOCKED% *}" 'j["error"]["code"]')"
check_eq "with the wait" true \
  "$(member "${LOCKED% *}" '0 < j["error"]["details"]["retryAfterMs"] <= 60000')"
check_eq "other people are not locked" 201 \
  "$(code_of local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$MIA\",\"pin\":\"13579\"}")"

# --- changing and archiving revoke sessions
PATCHED=$(staff_call "$OWNER" PATCH "/staff/$CRUZ" "${JSON[@]}" -d '{"name":" Cruz B ","pin":"8642"}')
check_eq "patch answers the member" "200 \"Cruz B\" \"cashier\"" \
  "${PATCHED##* } $(member "${PATCHED% *}" 'j["name"]') $(member "${PATCHED% *}" 'j["role"]')"
check_eq "a new PIN ends the member's sessions" 401 "$(code_of staff_call "$CASHIER" GET /sessions/current)"
check_eq "staff.updated event and audit row" "1|1" \
  "$(sql "SELECT (SELECT COUNT(*) FROM event WHERE type = 'staff.updated' AND entity_id = '$CRUZ'), (SELECT json_extract(details, '$.pinChanged') FROM audit_log WHERE action = 'staff.updated' AND entity_id = '$CRUZ')")"
check_eq "the last owner can't be demoted" \
  '{"error":{"code":"last_owner","message":"The restaurant needs at least one active owner"}} 409' \
  "$(staff_call "$OWNER" PATCH "/staff/$ANA" "${JSON[@]}" -d '{"role":"manager"}')"
check_eq "archive answers 204" 204 "$(code_of staff_call "$OWNER" DELETE "/staff/$MIA")"
check_eq "archiving ends the member's sessions" 0 \
  "$(sql "SELECT COUNT(*) FROM staff_session WHERE staff_id = '$MIA' AND revoked_at IS NULL")"
check_eq "staff.archived event and audit row" "1|1" \
  "$(sql "SELECT (SELECT COUNT(*) FROM event WHERE type = 'staff.archived' AND entity_id = '$MIA'), (SELECT COUNT(*) FROM audit_log WHERE action = 'staff.archived' AND entity_id = '$MIA' AND staff_id = '$ANA')")"
check_eq "the directory leaves the archived member out" '["Ana","Cruz B"]' \
  "$(member "$(local_call GET /staff/directory | sed 's/ 200$//')" '[t["name"] for t in j]')"
check_eq "an archived member can't sign in" 401 \
  "$(code_of local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$MIA\",\"pin\":\"13579\"}")"

# --- a session belongs to the device that opened it
token_of() { printf '%064x' "$1"; }
REG=$(token_of 7)
sql "INSERT INTO device (id, name, kind, token_hash, created_at, updated_at) VALUES ('dev-reg', 'Caja', 'register', '$(printf '%s' "$REG" | sha256sum | cut -d' ' -f1)', 1, 1)"
reg_call() {  # method, path, curl arguments: prints "body status"
  local method=$1 path=$2
  shift 2
  "${PINNED[@]}" -w ' %{http_code}' -X "$method" -H "Authorization: Bearer $REG" "$@" "$LAN$path"
}
check_eq "the hub interface's session is refused on a register" 401 \
  "$(code_of reg_call GET /sessions/current -H "X-Staff-Session: $OWNER")"
ON_REG=$(reg_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$ANA\",\"pin\":\"0123\"}")
REG_SESSION=$(member "${ON_REG% *}" 'j["token"]' | tr -d '"')
check_eq "a register's own session works there" 200 \
  "$(code_of reg_call GET /sessions/current -H "X-Staff-Session: $REG_SESSION")"

# --- signing out
check_eq "sign-out answers 204" 204 "$(code_of staff_call "$OWNER" DELETE /sessions/current)"
check_eq "the session is gone" 401 "$(code_of staff_call "$OWNER" GET /sessions/current)"
check_eq "the document lists the staff operations" '["archiveStaff","createStaff","getCurrentSession","getStaffDirectory","listAudit","listStaff","openDrawer","openScreenSession","requestOverride","signIn","signOut","updateStaff"]' \
  "$(curl -sS "$API/openapi.json" | member_stdin 'sorted(o["operationId"] for p in j["paths"].values() for o in p.values() if o.get("tags") and o["tags"][0] in ("sessions","staff","audit"))')"

stop_hub
finish
