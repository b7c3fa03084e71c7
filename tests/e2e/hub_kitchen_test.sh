#!/usr/bin/env bash
# Black-box test of `kelpo hub` for the kitchen and the floor: a station screen reads the board
# and moves an item new -> preparing -> ready while a register's WebSocket sees the status
# events and the ready alert; then two tables are joined, carrying the guest's order to the
# host, and split again. Orders and their sent lines are written as rows, as a send leaves them.
# Usage: hub_kitchen_test.sh <path to kelpo> <node_modules with ws>
set -uo pipefail

KELPO=${1:?usage: hub_kitchen_test.sh <kelpo binary> <node_modules>}
NODE_MODULES=${2:?usage: hub_kitchen_test.sh <kelpo binary> <node_modules>}
# shellcheck source=SCRIPTDIR/../skip_test.sh
source "$(dirname "$0")/../skip_test.sh"
command -v node >/dev/null && command -v sqlite3 >/dev/null && [[ -d $NODE_MODULES/ws ]] ||
  skip_test "needs node, sqlite3 and the ws package"
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

start_hub
require_lan
JSON=(-H "Content-Type: application/json")

SETUP='{"restaurantName":"Casa","currency":"EUR","timezone":"UTC","locale":"en","taxInclusive":false,"taxRates":[{"name":"IVA","rateBp":1000,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" | tail -c 3)"
OWNER=$(sql "SELECT id FROM staff WHERE role = 'owner'")
GENERAL=$(sql "SELECT id FROM station WHERE is_fallback = 1")
check_eq "setup made the fallback work area" 1 "$([[ -n $GENERAL ]] && echo 1)"

token_of() { printf '%064x' "$1"; }
hash_of() { printf '%s' "$1" | sha256sum | cut -d' ' -f1; }
REG=$(token_of 11) KDS=$(token_of 12)
SENT_AT=$(($(date +%s) * 1000 - 60000))
sql "
INSERT INTO device (id, name, kind, token_hash, created_at, updated_at)
VALUES ('dev-reg', 'Caja', 'register', '$(hash_of "$REG")', 1, 1),
       ('dev-kds', 'Cocina', 'kds', '$(hash_of "$KDS")', 1, 1);
INSERT INTO category (id, name, color, created_at) VALUES ('c', 'Food', '#000000', 1);
INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at)
VALUES ('p', 'c', 'Tacos', 500, 1, 1);
INSERT INTO area (id, name) VALUES ('main', 'Main');
INSERT INTO dining_table (id, area_id, name, sort) VALUES ('t1', 'main', 'T1', 0), ('t2', 'main', 'T2', 1);
INSERT INTO orders (id, number, type, status, table_id, covers, staff_id, subtotal_cents, total_cents,
                    created_at, updated_at)
VALUES ('o1', '7', 'dine_in', 'open', 't1', 2, '$OWNER', 1000, 1000, 1, 1),
       ('o2', '8', 'dine_in', 'open', 't2', 3, '$OWNER', 500, 500, 1, 1);
INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
                        subtotal_cents, tax_cents, sort, sent_at, station_id, kitchen_status,
                        kitchen_status_at)
VALUES ('i1', 'o1', 'p', 'Tacos', 2, 500, 1000, 0, 0, $SENT_AT, '$GENERAL', 'new', $SENT_AT),
       ('i2', 'o2', 'p', 'Tacos', 1, 500, 500, 0, 0, NULL, NULL, NULL, NULL);"

device_call() {  # token, method, path, curl arguments: prints "body status"
  local token=$1 method=$2 path=$3
  shift 3
  "${PINNED[@]}" -w ' %{http_code}' -X "$method" -H "Authorization: Bearer $token" "$@" "$LAN$path"
}

# --- the register follows the stream
READY=$WORK/ws-ready
NODE_PATH=$NODE_MODULES node "$(dirname "$0")/hub_kitchen_ws.cjs" --port "$LAN_PORT" --token "$REG" \
  --ready "$READY" --wait-ms 20000 >"$WORK/ws.out" 2>&1 &
WS_PID=$!
for _ in $(seq 1 100); do [[ -s $READY ]] && break; sleep 0.1; done
check_eq "the register's WebSocket is welcomed" welcome "$(cat "$READY" 2>/dev/null)"

# --- the station screen: no staff session anywhere
BOARD=$(device_call "$KDS" GET "/kitchen?stationId=$GENERAL")
check_eq "the screen reads its board" 200 "${BOARD##* }"
check_eq "one active ticket with the sent line" "[\"o1:$GENERAL:$SENT_AT\",\"T1\",\"i1\",\"new\"]" \
  "$(member "${BOARD% *}" '[j["active"][0]["key"], j["active"][0]["tableName"], j["active"][0]["items"][0]["id"], j["active"][0]["items"][0]["status"]]')"
check_eq "the screen lists the work areas" 200 "$(device_call "$KDS" GET /stations | tail -c 3)"
check_eq "a register without a session may not read the board" 401 \
  "$(device_call "$REG" GET /kitchen | tail -c 3)"
check_eq "the screen may not read the floor" 403 "$(device_call "$KDS" GET /floor | tail -c 3)"

for status in preparing ready; do
  check_eq "the screen moves the item to $status" 204 \
    "$(device_call "$KDS" POST /kitchen/items "${JSON[@]}" -H "Idempotency-Key: kds-$status" \
      -d "{\"itemIds\":[\"i1\"],\"status\":\"$status\"}" | tail -c 3)"
done
check_eq "an unsent line is refused" 422 \
  "$(device_call "$KDS" POST /kitchen/items "${JSON[@]}" -H "Idempotency-Key: kds-unsent" \
    -d '{"itemIds":["i2"],"status":"ready"}' | tail -c 3)"
BOARD=$(device_call "$KDS" GET /kitchen)
check_eq "the finished ticket moved to done" '[0,1,"ready"]' \
  "$(member "${BOARD% *}" '[len(j["active"]), len(j["done"]), j["done"][0]["items"][0]["status"]]')"

wait "$WS_PID"
check_eq "the register's stream ended on the ready alert" 0 "$?"
FRAMES=$(grep '"type":"event"' "$WORK/ws.out")
check_eq "both status changes reached the register, in order" "preparing ready" \
  "$(python3 -c 'import json,sys; print(" ".join(json.loads(l)["data"]["status"] for l in sys.stdin if json.loads(l)["event"] == "kitchen.item_status"))' <<<"$FRAMES")"
check_eq "the ready alert names the order, its table, its owner and the items" \
  "[\"ready\",\"o1\",\"7\",\"T1\",\"$OWNER\",[{\"name\":\"Tacos\",\"quantity\":2}]]" \
  "$(member "$(tail -n 1 <<<"$FRAMES")" '[j["alert"][k] for k in ["kind","orderId","orderNumber","tableName","ownerStaffId","items"]]')"

# --- joining and splitting tables from the register, signed in
SIGNED=$(device_call "$REG" POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$OWNER\",\"pin\":\"0123\"}")
check_eq "the owner signs in on the register" 201 "${SIGNED##* }"
SESSION=$(member "${SIGNED% *}" 'j["token"]' | tr -d '"')
staff_call() { local method=$1 path=$2; shift 2; device_call "$REG" "$method" "$path" -H "X-Staff-Session: $SESSION" "$@"; }

JOINED=$(staff_call POST /tables/t1/join "${JSON[@]}" -H "Idempotency-Key: join-1" -d '{"tableId":"t2"}')
check_eq "joining T2 to T1 answers the host" 200 "${JOINED##* }"
check_eq "the host carries the party's one order" '["t1","o1","7",null]' \
  "$(member "${JOINED% *}" '[j["id"], j["openOrderId"], j["openOrderNumber"], j["joinedTo"]]')"
check_eq "T2's order merged into T1's with its line" "merged:o1|o1:i1,i2|5" \
  "$(sql "SELECT (SELECT status || ':' || merged_into FROM orders WHERE id = 'o2'), (SELECT group_concat(order_id || ':' || ids) FROM (SELECT order_id, group_concat(id) AS ids FROM (SELECT order_id, id FROM order_item ORDER BY sort) GROUP BY order_id)), (SELECT covers FROM orders WHERE id = 'o1')")"
FLOOR=$(staff_call GET /floor)
check_eq "the floor shows T2 joined to T1, without an order" '["t1",null]' \
  "$(member "${FLOOR% *}" '[j["tables"][1]["joinedTo"], j["tables"][1]["openOrderId"]]')"
check_eq "the join's events name both tables" '{"id":"t2","joinedTo":"t1","tableIds":["t2"]}' \
  "$(sql "SELECT payload FROM event WHERE type = 'table.joined'")"

check_eq "splitting T2" 204 "$(staff_call POST /tables/t2/split -H "Idempotency-Key: split-1" | tail -c 3)"
FLOOR=$(staff_call GET /floor)
check_eq "after the split T2 stands alone and the order stays on T1" '[null,"o1",null]' \
  "$(member "${FLOOR% *}" '[j["tables"][1]["joinedTo"], j["tables"][0]["openOrderId"], j["tables"][1]["openOrderId"]]')"
check_eq "splitting again is refused" 409 "$(staff_call POST /tables/t2/split -H "Idempotency-Key: split-2" | tail -c 3)"

stop_hub
finish
