#!/usr/bin/env bash
# Black-box test of `kelpo hub` under a flood of bare TCP connections (no TLS handshake, no
# request), from loopback addresses of the test's own. The hub starts with a soft limit of 64
# open files under a hard one of 256: it raises the soft limit, so its network listener holds at
# most 128 connections in all and 32 from one address, 96 of them for the addresses that never
# presented a device token. A flood past that, from a few hosts or a subnet, leaves the loopback
# listener and a paired device answered; a flood that uses up the descriptors (on the loopback
# listener, which has no bound) pauses accepting instead of spinning, told once in the log.
# Usage: hub_flood_test.sh <path to kelpo> <node_modules>
set -uo pipefail

REAL_KELPO=${1:?usage: hub_flood_test.sh <kelpo binary> <node_modules>}
NODE_MODULES=${2:?usage: hub_flood_test.sh <kelpo binary> <node_modules>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"
command -v prlimit >/dev/null || { echo "FAIL: needs prlimit (util-linux)"; exit 1; }

# The hub alone runs with the low limits; the flooders keep the test's own.
KELPO="$WORK/kelpo-low-limit"
printf '#!/bin/sh\nexec prlimit --nofile=64:256 "%s" "$@"\n' "$REAL_KELPO" >"$KELPO"
chmod +x "$KELPO"

start_hub
require_lan
check_eq "the soft open-file limit is raised to the hard one" "256 256" \
  "$(awk '/^Max open files/ {print $4, $5}' "/proc/$HUB_PID/limits")"

# --- a paired device, as in the pairing test
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" >/dev/null
ANA=$(local_call GET /staff/directory | python3 -c 'import json,sys; print(json.loads(sys.stdin.read().rsplit(" ",1)[0])[0]["id"])')
OWNER=$(sign_in "$ANA" 0123)
SHOWN=$(staff_call "$OWNER" POST /devices/pairing-code -H "Idempotency-Key: code-1")
CODE=$(member "${SHOWN% *}" 'j["code"]' | tr -d '"')
PAIRED=$("${PINNED[@]}" -X POST "${JSON[@]}" "$LAN/pair" \
  -d "{\"code\":\"$CODE\",\"name\":\"Caja 2\",\"kind\":\"register\"}")
DEVICE=$(member "$PAIRED" 'j["token"]' | tr -d '"')
[[ -n $DEVICE && $DEVICE != null ]] || { echo "FAIL: no device paired: $PAIRED"; exit 1; }

# Every listener answers, and the paired device (from 127.0.0.1) is served.
all_answer() {  # what
  check_eq "$1: loopback health" 200 "$(hub_curl -sS -o /dev/null -w '%{http_code}' "$API/health")"
  check_eq "$1: network health" 200 "$("${PINNED[@]}" -o /dev/null -w '%{http_code}' "$LAN/health")"
  check_eq "$1: the paired device's request" 200 \
    "$("${PINNED[@]}" -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $DEVICE" "$LAN/devices/me")"
}

FLOOD_PID=
start_flood() {  # port, count, source addresses...
  coproc FLOOD { exec python3 "$(dirname "$0")/connection_flood.py" "$@"; }
  FLOOD_PID=$FLOOD_PID
  HUB_PIDS+=("$FLOOD_PID")
  read -r _ <&"${FLOOD[0]}"
}
flood_says() {  # command: prints the flooder's answer
  echo "$1" >&"${FLOOD[1]}"
  local answer
  read -r answer <&"${FLOOD[0]}"
  echo "$answer"
}
stop_flood() {
  echo stop >&"${FLOOD[1]}"
  wait "$FLOOD_PID" 2>/dev/null
}

# --- one host: 100 connections from 127.0.0.2, of which the network listener keeps 32
start_flood "$LAN_PORT" 100 127.0.0.2
check_eq "one address holds at most 32 connections" 32 "$(flood_says "count 32")"
flood_says hold >/dev/null
all_answer "one flooding host"
stop_flood

# --- eight hosts, 32 connections each: the addresses that never presented a device's token hold
# at most 96 of the 128 places together, and a device still gets in
SOURCES=(127.0.0.3 127.0.0.4 127.0.0.5 127.0.0.6 127.0.0.7 127.0.0.8 127.0.0.9 127.0.0.10)
start_flood "$LAN_PORT" 256 "${SOURCES[@]}"
check_eq "the flooding hosts hold at most 96 connections" 96 "$(flood_says "count 96")"
flood_says hold >/dev/null
all_answer "eight flooding hosts"
stop_flood

# --- a subnet: one bare connection from each of 254 addresses, reopened as soon as it is closed,
# while the device holds its realtime socket and three keep-alive connections. Those keep their
# places, the device's fresh requests are all answered, and so is a newcomer from an address of
# its own, in place of a connection that never sent a request.
coproc SOCKET { NODE_PATH=$NODE_MODULES exec node "$(dirname "$0")/device_socket.cjs" "$DATA/hub-cert.pem" "$LAN_PORT" "$DEVICE"; }
SOCKET_PID=$SOCKET_PID
HUB_PIDS+=("$SOCKET_PID")
read -r -t 10 HELLO <&"${SOCKET[0]}"
check_contains "the device's realtime socket is open" '"type":"welcome"' "$HELLO"
coproc KEPT { exec python3 "$(dirname "$0")/device_connections.py" "$DATA/hub-cert.pem" "$LAN_PORT" "$DEVICE" 3; }
KEPT_PID=$KEPT_PID
HUB_PIDS+=("$KEPT_PID")
read -r -t 30 OPENED <&"${KEPT[0]}"
check_eq "the device's three keep-alive connections are open" "open 200 200 200" "$OPENED"
SUBNET=()
for i in $(seq 1 254); do SUBNET+=("127.0.1.$i"); done
start_flood "$LAN_PORT" 254 "${SUBNET[@]}"
flood_says hold >/dev/null
sleep 1
FRESH=0
for i in 1 2 3 4 5 6 7 8; do
  [[ $("${PINNED[@]}" -o /dev/null -w '%{http_code}' -m 10 -H "Authorization: Bearer $DEVICE" "$LAN/devices/me") == 200 ]] &&
    FRESH=$((FRESH + 1))
done
check_eq "under the subnet's flood the device's fresh requests are answered" 8 "$FRESH"
echo ask >&"${KEPT[1]}"
read -r -t 30 ASKED <&"${KEPT[0]}"
check_eq "the device's keep-alive connections kept their places" "200 200 200" "$ASKED"
check_eq "a newcomer from an address of its own is answered" 200 \
  "$("${PINNED[@]}" -o /dev/null -w '%{http_code}' -m 10 --interface 127.0.2.1 "$LAN/health")"
stop_flood
echo stop >&"${KEPT[1]}"
wait "$KEPT_PID" 2>/dev/null
check_eq "the device's realtime socket is still open" 1 "$( (kill -0 "$SOCKET_PID" 2>/dev/null) && echo 1)"
kill "$SOCKET_PID" 2>/dev/null
wait "$SOCKET_PID" 2>/dev/null
CROWDED=$(grep -c 'holds all the connections it takes' "$HUB_LOG")
check_eq "a full listener is told once for each burst, not for each connection ($CROWDED lines)" 1 \
  "$((CROWDED >= 1 && CROWDED <= 4))"

# --- no descriptor left: 300 connections to the loopback listener, which has no bound
CPU_BEFORE=$(awk '{print $14 + $15}' "/proc/$HUB_PID/stat")
start_flood "${LOCAL##*:}" 300 127.0.0.1
# Two seconds of the flood held; a hub that retried at once would spend them on the processor.
sleep 2
CPU_TICKS=$(($(awk '{print $14 + $15}' "/proc/$HUB_PID/stat") - CPU_BEFORE))
TICKS=$(getconf CLK_TCK)
check_eq "accepting waits instead of spinning ($CPU_TICKS ticks in 2 s)" 1 "$((CPU_TICKS < TICKS))"
stop_flood
check_eq "the shortage is told once" 1 "$(grep -c 'no file descriptor left for a connection' "$HUB_LOG")"
# Once the flood is gone the listener accepts again (curl retries while the backlog drains).
check_eq "the loopback listener answers again" 200 \
  "$(hub_curl -sS -o /dev/null -w '%{http_code}' --retry 10 --retry-all-errors --retry-delay 1 "$API/health")"
all_answer "after the floods"

stop_hub
finish
