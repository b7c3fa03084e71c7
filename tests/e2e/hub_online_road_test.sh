#!/usr/bin/env bash
# The online-ordering road on `kelpo hub`, against real peers on loopback: soketi (a Pusher
# protocol 7 channel server, npm) and the test's fake of the service (HTTPS with a certificate
# made here). The owner links the hub by device code, the live channel subscribes, a pre-order
# pushed by the service arrives as a pending row with its event, staff accept it through the
# hub's route, and the service hears "accepted", then "preparing", and the hub's heartbeat.
# Usage: hub_online_road_test.sh <path to kelpo> <peers folder>
set -uo pipefail

KELPO=${1:?usage: hub_online_road_test.sh <kelpo binary> <peers folder>}
PEERS=${2:?usage: hub_online_road_test.sh <kelpo binary> <peers folder>}
HERE=$(cd "$(dirname "$0")" && pwd)
SOKETI="$PEERS/soketi/node_modules/@soketi/soketi/bin/server.js"
FAKE="$HERE/../online/fake_service.py"
for tool in node python3 openssl sqlite3 curl; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
[[ -f $SOKETI ]] || { echo "SKIP: soketi is not installed (scripts/install-peers)"; exit 77; }
source "$HERE/hub_lib.sh"

PEER_PIDS=()
stop_peers() {
  for pid in "${PEER_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  wait "${PEER_PIDS[@]}" 2>/dev/null
  hub_lib_cleanup
}
trap stop_peers EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
wait_until() {  # what, seconds, command...: runs the command every 0.2 s until it succeeds
  local what=$1 tries=$(($2 * 5))
  shift 2
  for _ in $(seq 1 "$tries"); do
    "$@" && { echo "ok: $what"; return 0; }
    sleep 0.2
  done
  fail "$what: not within the time"
  return 1
}

# --- the peers: the channel server, then the service that authorises its channel
CHANNEL_PORT=$(free_port)
SOKETI_PORT=$CHANNEL_PORT SOKETI_METRICS_ENABLED=false SOKETI_METRICS_SERVER_PORT=$(free_port) \
  node "$SOKETI" start >"$WORK/soketi.log" 2>&1 &
PEER_PIDS+=($!)
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$WORK/key.pem" -out "$WORK/cert.pem" >/dev/null 2>&1
python3 "$FAKE" "$WORK/cert.pem" "$WORK/key.pem" "$WORK/service-port" "$CHANNEL_PORT" \
  >"$WORK/service.log" 2>&1 &
PEER_PIDS+=($!)
channel_up() { [[ $(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$CHANNEL_PORT/") == 200 ]]; }
wait_until "soketi is up" 30 channel_up || { cat "$WORK/soketi.log"; finish; }
wait_until "the fake service is up" 10 test -s "$WORK/service-port" || { cat "$WORK/service.log"; finish; }
SERVICE="https://127.0.0.1:$(cat "$WORK/service-port")"
service() {  # method, path, curl arguments: the fake service's answer body
  local method=$1 path=$2
  shift 2
  curl -sS --cacert "$WORK/cert.pem" -X "$method" "$@" "$SERVICE$path"
}
# "path body" of every request the service received under the given path prefix, as a JSON list.
heard() {
  service GET /_control/received |
    member_stdin "[r[\"path\"] + \" \" + r[\"body\"] for r in j if r[\"path\"].startswith(\"$1\")]"
}

# --- a hub told where the service is; the test's certificate and the plain channel are the
# developer switches, and the token key lives in the test's folder
export KELPO_ONLINE_URL=$SERVICE KELPO_ONLINE_EXTRA_CA=$WORK/cert.pem
export KELPO_ONLINE_CLEARTEXT_CHANNEL=1 XDG_CONFIG_HOME=$WORK/config
start_hub
check_contains "the hub says it trusts the test's certificate" "also trusting the certificates in" \
  "$(cat "$HUB_LOG")"
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" -o /dev/null | tr -d ' ')"
ANA=$(sql "SELECT id FROM staff WHERE name = 'Ana'")
OWNER=$(sign_in "$ANA" 0123)
CATEGORY=$(sql "SELECT id FROM category LIMIT 1")
[[ -n $CATEGORY ]] || { sql "INSERT INTO category (id, name, color, created_at) VALUES ('cat', 'Food', '#000', 1)"; CATEGORY=cat; }
sql "INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at)
       VALUES ('soup', '$CATEGORY', 'Soup', 450, 1, 1)"

# --- linking by device code: the poller hears "authorization_pending", then the grant
check_eq "the plugin is turned on" 200 "$(staff_call "$OWNER" PATCH /plugins/kelpo_online "${JSON[@]}" \
  -d '{"enabled":true}' -o /dev/null | tr -d ' ')"
CONNECT=$(staff_call "$OWNER" POST /plugins/kelpo_online/connect -H "Idempotency-Key: c1")
check_eq "the device code is shown" '["ABCD-EFGH","https://service.test/verify"] 200' \
  "$(member "${CONNECT% *}" '[j["userCode"], j["verifyUrl"]]') ${CONNECT##* }"
linked() { [[ $(sql "SELECT COUNT(*) FROM plugin_kv WHERE plugin_id = 'kelpo_online' AND key IN ('link','hub_token')") == 2 ]]; }
wait_until "the link is stored" 15 linked
check_contains "the token is sealed at rest" "sealed:" \
  "$(sql "SELECT value FROM plugin_kv WHERE key = 'hub_token'")"
check_eq "the poller asked twice (pending, then the grant)" \
  '["/api/hub/connect/token {\"deviceCode\":\"dev-1\"}","/api/hub/connect/token {\"deviceCode\":\"dev-1\"}"]' \
  "$(heard /api/hub/connect/token)"
online() {
  [[ $(staff_call "$OWNER" GET /plugins | sed 's/ [0-9]*$//' |
    member_stdin '[[p["connected"], p["online"]] for p in j if p["id"] == "kelpo_online"]') == '[[true,true]]' ]]
}
wait_until "the plugin list shows it connected and online" 20 online
beat() { [[ $(heard /api/hub/heartbeat) == *'{\"online\":true}'* ]]; }
wait_until "the service hears the heartbeat" 10 beat
menu() { [[ $(heard /api/hub/menu) == *'\"Soup\"'* ]]; }
wait_until "the menu is uploaded after the link" 15 menu

# --- a pre-order pushed on the channel becomes a pending row with its event
MESSAGE='{"id":"m1","type":"order.placed","payload":{"order":{"id":"web-1","number":31,"customer":{"name":"Lupe","phone":"555-0101","email":"lupe@example.com"},"lines":[{"productId":"soup","quantity":2,"name":"Soup"}],"totalCents":900,"prepMinutes":15}}}'
PUSH=$(python3 -c 'import json,sys; print(json.dumps({"channel":"private-hub.7","event":"message","data":sys.argv[1]}))' "$MESSAGE")
check_eq "the service pushes it" 200 \
  "$(member "$(service POST /_control/push -H 'Content-Type: application/json' -d "$PUSH")" 'j["status"]')"
stored() { [[ $(sql "SELECT status FROM plugin_kelpo_online_order WHERE id = 'web-1'") == pending ]]; }
wait_until "the pre-order is stored pending" 10 stored
check_eq "its row" "31|Lupe|555-0101|lupe@example.com|900|15" \
  "$(sql "SELECT number, customer_name, customer_phone, customer_email, total_cents, prep_minutes FROM plugin_kelpo_online_order")"
check_eq "its event" 'online_order.received|{"customerName":"Lupe","id":"web-1","items":[{"name":"Soup","quantity":2}],"number":"31","pickupAt":null,"totalCents":900}' \
  "$(sql "SELECT type || '|' || payload FROM event WHERE type = 'online_order.received'")"
acked() { [[ $(heard /api/hub/inbox/m1/ack) == '["/api/hub/inbox/m1/ack "]' ]]; }
wait_until "the message is acknowledged once" 10 acked

# --- staff accept it: the service hears "accepted", then "preparing" from the kitchen send
ACCEPT=$(staff_call "$OWNER" POST /online-orders/web-1/accept "${JSON[@]}" -H "Idempotency-Key: a1" -d '{}')
check_eq "the accept answers 200" 200 "${ACCEPT##* }"
check_eq "accepted with its register order" '"accepted"' "$(member "${ACCEPT% *}" 'j["status"]')"
reported() { [[ $(heard /api/hub/orders/) == *preparing* ]]; }
wait_until "the service hears the progress" 15 reported
check_eq "accepted, then preparing, each once" \
  '["/api/hub/orders/web-1/accept {\"readyAt\":null,\"reason\":null,\"status\":\"accepted\"}","/api/hub/orders/web-1/status {\"status\":\"preparing\"}"]' \
  "$(heard /api/hub/orders/)"

stop_hub
finish
