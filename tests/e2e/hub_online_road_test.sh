#!/usr/bin/env bash
# The online-ordering road on `kelpo hub`, against real peers on loopback: soketi (a Pusher
# protocol 7 channel server, npm) and the test's fake of the service (HTTPS with a certificate
# made here). The owner links the hub by device code, the live channel subscribes, a pre-order
# pushed by the service arrives as a pending row with its event, staff accept it through the
# hub's route, and the service hears "accepted", "preparing", "ready" and "completed" as the
# kitchen and the till move it on. A guest's cancellation arrives over the channel; a menu edit
# reaches the service a few seconds later with its photo once; the channel server restarts and
# the link comes back on its own, taking a 6 MiB pre-order it cannot read from the inbox as a
# dead letter of its head, whole length and digest; a burst of 105 unreadable ones leaves the
# newest 100, the dropped ones counted, in a line or two of log; the service forgets the hub and the hub
# lets go of the link; linked again and switched off, the hub tells the service it is offline.
# Usage: hub_online_road_test.sh <path to kelpo> <peers folder>
set -uo pipefail

KELPO=${1:?usage: hub_online_road_test.sh <kelpo binary> <peers folder>}
PEERS=${2:?usage: hub_online_road_test.sh <kelpo binary> <peers folder>}
HERE=$(cd "$(dirname "$0")" && pwd)
SOKETI="$PEERS/soketi/node_modules/@soketi/soketi/bin/server.js"
FAKE="$HERE/../online/fake_service.py"
# shellcheck source=SCRIPTDIR/../skip_test.sh
source "$HERE/../skip_test.sh"
for tool in node python3 openssl sqlite3 curl; do
  command -v "$tool" >/dev/null || skip_test "$tool is missing"
done
[[ -f $SOKETI ]] || skip_test "soketi is not installed (scripts/install-peers)"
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
METRICS_PORT=$(free_port)
start_soketi() {
  SOKETI_PORT=$CHANNEL_PORT SOKETI_METRICS_ENABLED=false SOKETI_METRICS_SERVER_PORT=$METRICS_PORT \
    node "$SOKETI" start >>"$WORK/soketi.log" 2>&1 &
  SOKETI_PID=$!
  PEER_PIDS+=("$SOKETI_PID")
}
start_soketi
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

# --- the kitchen marks it ready, the guest pays at the till: "ready", then "completed"
ORDER=$(sql "SELECT order_id FROM plugin_kelpo_online_order WHERE id = 'web-1'")
ITEMS=$(sql "SELECT json_group_array(id) FROM order_item WHERE order_id = '$ORDER'")
check_eq "the kitchen marks its items ready" 204 "$(staff_call "$OWNER" POST /kitchen/items \
  "${JSON[@]}" -H "Idempotency-Key: k1" -d "{\"itemIds\":$ITEMS,\"status\":\"ready\"}" | tail -c 3)"
ready() { [[ $(heard /api/hub/orders/web-1/status) == *ready* ]]; }
wait_until "the service hears that it is ready" 15 ready
check_eq "the shift opens" 201 "$(staff_call "$OWNER" POST /shifts "${JSON[@]}" \
  -H "Idempotency-Key: s1" -d '{"openingFloatCents":0}' | tail -c 3)"
TOTAL=$(sql "SELECT total_cents FROM orders WHERE id = '$ORDER'")
PAID=$(staff_call "$OWNER" POST "/orders/$ORDER/payments" "${JSON[@]}" -H "Idempotency-Key: p1" \
  -d "{\"method\":\"cash\",\"tenderedCents\":$TOTAL}")
check_eq "paid in cash, closing the order" '201 "paid"' "${PAID##* } $(member "${PAID% *}" 'j["order"]["status"]')"
completed() { [[ $(heard /api/hub/orders/web-1/status) == *completed* ]]; }
wait_until "the service hears that it is completed" 15 completed
check_eq "preparing, ready, completed, each once and in order" \
  '["/api/hub/orders/web-1/status {\"status\":\"preparing\"}","/api/hub/orders/web-1/status {\"status\":\"ready\"}","/api/hub/orders/web-1/status {\"status\":\"completed\"}"]' \
  "$(heard /api/hub/orders/web-1/status)"

# --- a second guest orders and cancels before anyone answers: the pre-order is cancelled with
#     its event, both messages are acknowledged, and the hub reports nothing back for it
push_message() {  # message JSON: pushed on the hub's channel through the service
  local push
  push=$(python3 -c 'import json,sys; print(json.dumps({"channel":"private-hub.7","event":"message","data":sys.argv[1]}))' "$1")
  service POST /_control/push -H 'Content-Type: application/json' -d "$push" | member_stdin 'j["status"]'
}
check_eq "the second pre-order is pushed" 200 "$(push_message '{"id":"m2","type":"order.placed","payload":{"order":{"id":"web-2","number":32,"customer":{"name":"Beto","phone":"555-0102","email":"beto@example.com"},"lines":[{"productId":"soup","quantity":1,"name":"Soup"}],"totalCents":450}}}')"
status_of() { sql "SELECT status FROM plugin_kelpo_online_order WHERE id = '$1'"; }
is_status() { [[ $(status_of "$1") == "$2" ]]; }
wait_until "the second pre-order is stored pending" 10 is_status web-2 pending
check_eq "its cancellation is pushed" 200 "$(push_message '{"id":"m3","type":"order.cancelled","payload":{"orderId":"web-2"}}')"
wait_until "the pre-order is cancelled" 10 is_status web-2 cancelled
check_eq "its events: received, then cancelled" \
  'online_order.received|web-2
online_order.updated|{"id":"web-2","status":"cancelled"}' \
  "$(sql "SELECT type || '|' || CASE type WHEN 'online_order.received' THEN json_extract(payload, '$.id') ELSE payload END FROM event WHERE type LIKE 'online_order.%' AND json_extract(payload, '$.id') = 'web-2' ORDER BY seq")"
cancel_acked() { [[ $(heard /api/hub/inbox/m3/ack) == '["/api/hub/inbox/m3/ack "]' ]]; }
wait_until "the cancellation is acknowledged once" 10 cancel_acked
check_eq "the placement was acknowledged once" '["/api/hub/inbox/m2/ack "]' "$(heard /api/hub/inbox/m2/ack)"
check_eq "nothing is reported back for a guest's own cancellation" '[]' "$(heard /api/hub/orders/web-2)"

# --- an unreadable pre-order: acknowledged so the inbox goes on, logged once by its id, listed
#     for the owner with its reason and raw message, and dismissed
check_eq "an unreadable pre-order is pushed" 200 "$(push_message '{"id":"m9","type":"order.placed","payload":{"order":{"id":"web-9"}}}')"
bad_acked() { [[ $(heard /api/hub/inbox/m9/ack) == '["/api/hub/inbox/m9/ack "]' ]]; }
wait_until "the unreadable pre-order is acknowledged" 10 bad_acked
check_eq "it is logged once, by its id" 1 "$(grep -c 'kelpo online: inbox: message m9 (order.placed) cannot be read' "$HUB_LOG")"
LETTERS=$(staff_call "$OWNER" GET /plugins/kelpo_online/dead-letters)
check_eq "the owner's list shows it with its reason and the message as it came" \
  '[["m9","unreadable order: number is missing",true]] 200' \
  "$(member "${LETTERS% *}" '[[l["id"], l["reason"], json.loads(l["message"]) == {"id": "m9", "type": "order.placed", "payload": {"order": {"id": "web-9"}}}] for l in j["letters"]]') ${LETTERS##* }"
check_eq "the owner dismisses it" "204" "$(staff_call "$OWNER" DELETE /plugins/kelpo_online/dead-letters/m9 | tr -d ' ')"
check_eq "and the list is empty" '{"letters":[],"dropped":0} 200' "$(staff_call "$OWNER" GET /plugins/kelpo_online/dead-letters)"

# --- a menu edit with a new photo: uploaded a few seconds later, the photo once
count_heard() { heard "$1" | member_stdin 'len(j)'; }
MENUS=$(count_heard /api/hub/menu)
PNG=$WORK/soup.png
python3 - "$PNG" <<'EOF2'
import struct, sys, zlib
w, h = 40, 30
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = b"".join(b"\x00" + bytes([230, 160, 40]) * w for _ in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
EOF2
EDITED_AT=$(date +%s.%N)
RENAMED=$(staff_call "$OWNER" PATCH /products/soup "${JSON[@]}" -d '{"name":"Sopa del día"}')
check_eq "the soup is renamed" 200 "${RENAMED##* }"
PHOTO=$(staff_call "$OWNER" PUT /products/soup/photo -H "Content-Type: image/png" --data-binary "@$PNG")
check_eq "its photo is uploaded to the hub" 200 "${PHOTO##* }"
renamed_menu() { [[ $(heard /api/hub/menu) == *'Sopa del d'* ]]; }
wait_until "the service receives the edited menu" 20 renamed_menu
echo "figure: the edited menu reached the service $(python3 -c "import sys,time; print(round(time.time() - float(sys.argv[1]), 1))" "$EDITED_AT") s after the edit (the hub waits about 3 s)"
photo_sent() { [[ $(count_heard /api/hub/photos/soup) -ge 1 ]]; }
wait_until "the service receives the photo" 10 photo_sent
# Every upload the edit causes is done once no menu upload came for 4 s (the hub's delay is 3 s).
for _ in 1 2 3 4 5; do
  BEFORE=$(count_heard /api/hub/menu)
  sleep 4
  [[ $(count_heard /api/hub/menu) == "$BEFORE" ]] && break
done
check_eq "one or two menu uploads for the edit (a tick may take the owed one first)" 1 \
  "$(( $(count_heard /api/hub/menu) - MENUS >= 1 && $(count_heard /api/hub/menu) - MENUS <= 2 ))"
VERSION=$(member "${PHOTO% *}" 'j["photoVersion"]')
check_eq "the photo was uploaded once, as the JPEG the hub keeps, with its version" \
  "[\"PUT /api/hub/photos/soup?version=$VERSION image/jpeg\"]" \
  "$(service GET /_control/received | member_stdin '[r["method"] + " " + r["path"] + " " + r["contentType"] for r in j if r["path"].startswith("/api/hub/photos/")]')"

# --- the channel server stops and comes back: the hub goes offline, says so, backs off and
#     reconnects by itself, and the next pushed pre-order arrives
OFFLINE_BEATS=$(heard /api/hub/heartbeat | member_stdin 'sum(1 for r in j if r.endswith("{\"online\":false}"))')
kill -TERM "$SOKETI_PID"
wait "$SOKETI_PID" 2>/dev/null
KEPT=()
for pid in "${PEER_PIDS[@]}"; do [[ $pid == "$SOKETI_PID" ]] || KEPT+=("$pid"); done
PEER_PIDS=("${KEPT[@]}")
offline() {
  [[ $(staff_call "$OWNER" GET /plugins | sed 's/ [0-9]*$//' |
    member_stdin '[[p["connected"], p["online"]] for p in j if p["id"] == "kelpo_online"]') == '[[true,false]]' ]]
}
wait_until "the plugin list shows it connected but offline" 15 offline
said_offline() {
  [[ $(heard /api/hub/heartbeat | member_stdin 'sum(1 for r in j if r.endswith("{\"online\":false}"))') -gt $OFFLINE_BEATS ]]
}
wait_until "the service hears that the hub is offline" 10 said_offline
AUTHS=$(count_heard /api/broadcasting/auth)
ended() { grep -q "kelpo online: session: cloud: socket: " "$HUB_LOG"; }
wait_until "the hub says why the session ended and waits to try again" 15 ended
# A 6 MiB pre-order the hub cannot read waits in the inbox for the next subscription.
python3 - "$WORK" <<'PY'
import hashlib, json, sys
message = {"id": "m10", "type": "order.placed", "payload": {"order": {"id": "web-10", "pad": "x" * (6 << 20)}}}
text = json.dumps(message)  # as the service writes each element of its inbox
open(sys.argv[1] + "/big_inbox.json", "w").write(json.dumps([message]))
json.dump({"length": len(text.encode()), "sha256": hashlib.sha256(text.encode()).hexdigest(),
           "head": text[:65536]}, open(sys.argv[1] + "/big_expected.json", "w"))
PY
check_eq "a 6 MiB unreadable pre-order is put in the inbox" "" \
  "$(service POST /_control/inbox -H 'Content-Type: application/json' --data-binary "@$WORK/big_inbox.json")"
RUN_START=$(date +%s)  # its line, the run's first, comes after this
start_soketi
wait_until "soketi is up again" 30 channel_up || { cat "$WORK/soketi.log"; finish; }
wait_until "the hub reconnects by itself and is online again" 60 online
check_eq "it authorised its channel once more" 1 "$(( $(count_heard /api/broadcasting/auth) > AUTHS ))"
# The sessions that failed while the server was away are told in a line or two, then one line
# once a subscription succeeds again.
check_contains "the hub says when the link is back" "kelpo online: session recovered after" "$(cat "$HUB_LOG")"
check_eq "the failed sessions were told in at most one line a minute" 1 \
  "$(( $(grep -c 'kelpo online: session' "$HUB_LOG") <= 2 + ($(date +%s) - RUN_START) / 60 ))"
check_eq "the third pre-order is pushed" 200 "$(push_message '{"id":"m4","type":"order.placed","payload":{"order":{"id":"web-3","number":33,"customer":{"name":"Caro","phone":"555-0103","email":"caro@example.com"},"lines":[{"productId":"soup","quantity":3,"name":"Soup"}],"totalCents":1350}}}')"
wait_until "the third pre-order is stored pending" 10 is_status web-3 pending
big_acked() { [[ $(heard /api/hub/inbox/m10/ack) == '["/api/hub/inbox/m10/ack "]' ]]; }
wait_until "the 6 MiB unreadable pre-order is acknowledged" 30 big_acked
check_eq "its dead letter is stored as a head of 64 KiB, not whole" 1 \
  "$(sql "SELECT length(value) < 70000 FROM plugin_kv WHERE key = 'dead_letter/m10'")"
LETTERS=$(staff_call "$OWNER" GET "/plugins/kelpo_online/dead-letters?limit=1")
check_eq "the owner's page of one shows its head, its whole length and the SHA-256 of the message as it came" \
  '[["m10",true,true,true]] 200' \
  "$(python3 -c '
import json, sys
want = json.load(open(sys.argv[1]))
j = json.loads(sys.stdin.read())
print(json.dumps([[l["id"], l["message"] == want["head"], l["messageLength"] == want["length"],
                   l["messageSha256"] == want["sha256"]] for l in j["letters"]], separators=(",", ":")))' \
    "$WORK/big_expected.json" <<<"${LETTERS% *}") ${LETTERS##* }"
check_eq "and that answer stays small" 1 "$(( ${#LETTERS} < 140000 ))"

# --- a burst of unreadable pre-orders, more than the hub keeps: the oldest are dropped and the
#     listing counts them; the log tells the burst in a few lines, not one a message, and says
#     once a readable message comes again
LINES_BEFORE=$(grep -c 'kelpo online: inbox' "$HUB_LOG")
for i in $(seq 1 105); do
  push_message "{\"id\":\"burst-$i\",\"type\":\"order.placed\",\"payload\":{\"order\":{\"id\":\"web-b$i\",\"id\":\"web-c$i\"}}}" >/dev/null
done
last_acked() { [[ $(heard /api/hub/inbox/burst-105/ack) == '["/api/hub/inbox/burst-105/ack "]' ]]; }
wait_until "the last of the burst is acknowledged" 30 last_acked
LETTERS=$(staff_call "$OWNER" GET "/plugins/kelpo_online/dead-letters?limit=1")
check_eq "the listing keeps the newest 100 and counts the ones dropped" '[6,["burst-105"],"unreadable order: id is given twice"] 200' \
  "$(member "${LETTERS% *}" '[j["dropped"], [l["id"] for l in j["letters"]], j["letters"][0]["reason"]]') ${LETTERS##* }"
# The run of unreadable messages began with the 6 MiB one (its line written): the burst adds at
# most one summary a minute of the run (one, unless a loaded machine made the run that long).
SUMMARIES_DUE=$(( 1 + ($(date +%s) - RUN_START) / 60 ))
check_eq "the burst is told in at most one more line a minute" 1 \
  "$(( $(grep -c 'kelpo online: inbox' "$HUB_LOG") - LINES_BEFORE <= SUMMARIES_DUE ))"
check_eq "a readable message comes" 200 "$(push_message '{"id":"m11","type":"order.cancelled","payload":{"orderId":"web-none"}}')"
recovered() { grep -qE 'kelpo online: inbox recovered after 10[56] failures' "$HUB_LOG"; }
wait_until "the log says the inbox reads again" 10 recovered

# --- a burst of 1,000 unreadable messages with a pre-order behind them: the pre-order is
#     stored within seconds of its push, against a pre-order pushed alone first (the ceiling),
#     and every message of the burst is kept or counted and acknowledged
push_burst() {  # file of message JSON texts, one a line: pushed in order; prints the push times
  python3 -c '
import json, sys
print(json.dumps([{"channel": "private-hub.7", "event": "message", "data": line.rstrip("\n")}
                  for line in open(sys.argv[1])]))' "$1" >"$1.push"
  service POST /_control/push_burst -H 'Content-Type: application/json' --data-binary "@$1.push"
}
waited_for() {  # pre-order id, push time (s): seconds from the push to the hub storing it
  python3 -c 'import sys; print(round(int(sys.argv[1]) / 1000 - float(sys.argv[2]), 2))' \
    "$(sql "SELECT received_at FROM plugin_kelpo_online_order WHERE id = '$1'")" "$2"
}
pre_order() {  # message id, pre-order id
  echo "{\"id\":\"$1\",\"type\":\"order.placed\",\"payload\":{\"order\":{\"id\":\"$2\",\"number\":40,\"customer\":{\"name\":\"Dani\",\"phone\":\"555-0140\",\"email\":\"dani@example.com\"},\"lines\":[{\"productId\":\"soup\",\"quantity\":1,\"name\":\"Soup\"}],\"totalCents\":450}}}"
}
pre_order m12 web-alone >"$WORK/alone.txt"
ALONE_AT=$(push_burst "$WORK/alone.txt" | member_stdin 'j["pushedAt"][0]')
wait_until "a pre-order pushed alone is stored" 10 is_status web-alone pending
ALONE=$(waited_for web-alone "$ALONE_AT")
for i in $(seq 1 1000); do
  echo "{\"id\":\"flood-$i\",\"type\":\"order.placed\",\"payload\":{\"order\":{\"id\":\"web-f$i\"}}}"
done >"$WORK/flood.txt"
pre_order m13 web-behind >>"$WORK/flood.txt"
PUSHED=$(push_burst "$WORK/flood.txt")
BURST_AT=$(member "$PUSHED" 'j["pushedAt"][0]')
BEHIND_AT=$(member "$PUSHED" 'j["pushedAt"][-1]')
wait_until "the pre-order behind the burst is stored" 300 is_status web-behind pending
BEHIND=$(waited_for web-behind "$BEHIND_AT")
flood_acked() { [[ $(heard /api/hub/inbox/flood- | member_stdin 'len(j)') -ge 1000 ]]; }
wait_until "every message of the burst is acknowledged" 300 flood_acked
CLEARED=$(service GET /_control/received | python3 -c '
import json, sys
acks = [r["at"] for r in json.load(sys.stdin) if r["path"].startswith("/api/hub/inbox/flood-")]
print(round(max(acks) - float(sys.argv[1]), 1))' "$BURST_AT")
echo "figure: a pre-order pushed behind 1,000 unreadable messages was stored $BEHIND s after its push (one pushed alone: $ALONE s); the burst was acknowledged $CLEARED s after its first push"
check_eq "each message of the burst was acknowledged once" '[1000,1000]' \
  "$(heard /api/hub/inbox/flood- | member_stdin '[len(j), len(set(j))]')"
LETTERS=$(staff_call "$OWNER" GET "/plugins/kelpo_online/dead-letters?limit=1")
check_eq "the newest of the burst is kept, the older ones counted" '[1006,[true]] 200' \
  "$(member "${LETTERS% *}" '[j["dropped"], [l["id"].startswith("flood-") for l in j["letters"]]]') ${LETTERS##* }"

# --- the service forgets the hub: the next call it answers with 401 ends the session and the
#     hub lets go of the link, says so in its log and in the plugin list
check_eq "the service forgets the hub" "" "$(service POST /_control/forget)"
check_eq "a message is pushed to the forgotten hub" 200 "$(push_message '{"id":"m5","type":"menu.resync","payload":{}}')"
forgotten() { [[ $(sql "SELECT COUNT(*) FROM plugin_kv WHERE plugin_id = 'kelpo_online' AND key IN ('link','hub_token','photos_sent')") == 0 ]]; }
wait_until "the hub forgets its link and token" 15 forgotten
unlinked() {
  [[ $(staff_call "$OWNER" GET /plugins | sed 's/ [0-9]*$//' |
    member_stdin '[[p["connected"], p["online"], p["pending"]] for p in j if p["id"] == "kelpo_online"]') == '[[false,false,null]]' ]]
}
wait_until "the plugin list shows it not connected" 10 unlinked
check_eq "the hub said so once" 1 \
  "$(grep -c 'kelpo online: the cloud no longer knows this hub; disconnected' "$HUB_LOG")"
check_eq "the pre-orders stay as they were" "web-1:accepted web-2:cancelled web-3:pending web-alone:pending web-behind:pending" \
  "$(sql "SELECT group_concat(id || ':' || status, ' ') FROM (SELECT id, status FROM plugin_kelpo_online_order ORDER BY id)")"

# --- linked again and switched off: the service hears "offline" and the plugin list says off
CONNECT=$(staff_call "$OWNER" POST /plugins/kelpo_online/connect -H "Idempotency-Key: c2")
check_eq "a new device code is shown" 200 "${CONNECT##* }"
wait_until "the link is stored again" 15 linked
wait_until "it is online again" 20 online
OFFLINE_BEATS=$(heard /api/hub/heartbeat | member_stdin 'sum(1 for r in j if r.endswith("{\"online\":false}"))')
SWITCHED_AT=$(date +%s.%N)
check_eq "the plugin is switched off" 200 "$(staff_call "$OWNER" PATCH /plugins/kelpo_online "${JSON[@]}" \
  -d '{"enabled":false}' -o /dev/null | tr -d ' ')"
echo "figure: switching off took $(python3 -c "import sys,time; print(round(time.time() - float(sys.argv[1]), 2))" "$SWITCHED_AT") s (bounded at 3 s by the hub)"
# (A tick that was beating at that very moment may add its own "offline" beat; the unit tests
# pin the switch-off's single beat.)
check_eq "before the switch-off answered, the service heard that the hub is offline" '1 true' \
  "$(( $(heard /api/hub/heartbeat | member_stdin 'sum(1 for r in j if r.endswith("{\"online\":false}"))') > OFFLINE_BEATS )) $(heard /api/hub/heartbeat | member_stdin 'j[-1].endswith("{\"online\":false}")')"
check_eq "the plugin list shows it switched off, linked and offline" '[[false,true,false]]' \
  "$(staff_call "$OWNER" GET /plugins | sed 's/ [0-9]*$//' |
    member_stdin '[[p["enabled"], p["connected"], p["online"]] for p in j if p["id"] == "kelpo_online"]')"

stop_hub
finish
