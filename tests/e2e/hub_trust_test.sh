#!/usr/bin/env bash
# Black-box test of `kelpo hub` under a 1,024-descriptor limit (512 network places, 64 for one
# address, 384 for the addresses that never presented a device token) while six addresses hold 64
# TLS keep-alive connections each, every one having sent a request without a token: a flood that
# proves nothing. Only a device's token keeps a place, so the flood's connections give way to
# newcomers (a TLS health check and a pairing from new addresses, the paired register from a new
# address) and the register's own connections keep theirs; after a restart under the same flood
# the register is still known by the address the hub last saw it at, and gets in from a new one.
# Usage: hub_trust_test.sh <path to kelpo> <node_modules>
set -uo pipefail

REAL_KELPO=${1:?usage: hub_trust_test.sh <kelpo binary> <node_modules>}
NODE_MODULES=${2:?usage: hub_trust_test.sh <kelpo binary> <node_modules>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"
command -v prlimit >/dev/null || { echo "FAIL: needs prlimit (util-linux)"; exit 1; }
KELPO="$WORK/kelpo-1024"
printf '#!/bin/sh\nexec prlimit --nofile=1024:1024 "%s" "$@"\n' "$REAL_KELPO" >"$KELPO"
chmod +x "$KELPO"
HERE=$(dirname "$0")
FLOODERS=(127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5 127.0.0.6 127.0.0.7)

start_hub
require_lan
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" >/dev/null
ANA=$(local_call GET /staff/directory | python3 -c 'import json,sys; print(json.loads(sys.stdin.read().rsplit(" ",1)[0])[0]["id"])')
OWNER=$(sign_in "$ANA" 0123)
CODES=0
pair_from() {  # source address, name: prints the new device's token (empty when refused)
  CODES=$((CODES + 1))
  local shown code paired
  shown=$(staff_call "$OWNER" POST /devices/pairing-code -H "Idempotency-Key: code-$CODES")
  code=$(member "${shown% *}" 'j["code"]' | tr -d '"')
  paired=$("${PINNED[@]}" -m 10 --interface "$1" -X POST "${JSON[@]}" "$LAN/pair" \
    -d "{\"code\":\"$code\",\"name\":\"$2\",\"kind\":\"register\"}" 2>/dev/null)
  member "$paired" 'j.get("token", "")' 2>/dev/null | tr -d '"'
}
answered() {  # times, source address, curl arguments...: how many of the calls got 200
  local times=$1 source=$2 ok=0
  shift 2
  for _ in $(seq 1 "$times"); do
    [[ $("${PINNED[@]}" -o /dev/null -w '%{http_code}' -m 10 --interface "$source" "$@" 2>/dev/null) == 200 ]] &&
      ok=$((ok + 1))
  done
  echo "$ok"
}

DEVICE=$(pair_from 127.0.0.1 "Caja 2")
[[ -n $DEVICE ]] || { echo "FAIL: no device paired"; exit 1; }
check_eq "the register is answered from its address" 1 \
  "$(answered 1 127.0.0.1 -H "Authorization: Bearer $DEVICE" "$LAN/devices/me")"

FLOOD_PID=
start_flood() {  # sets OPENED ("opened N"); not in a command substitution, which loses the coprocess
  coproc FLOOD { exec python3 "$HERE/unauthenticated_flood.py" "$DATA/hub-cert.pem" "$LAN_PORT" 64 "${FLOODERS[@]}"; }
  FLOOD_PID=$FLOOD_PID
  HUB_PIDS+=("$FLOOD_PID")
  read -r -t 240 OPENED <&"${FLOOD[0]}"
}
flood_says() {
  echo "$1" >&"${FLOOD[1]}"
  local answer
  read -r -t 60 answer <&"${FLOOD[0]}"
  echo "$answer"
}
stop_flood() {
  echo stop >&"${FLOOD[1]}"
  wait "$FLOOD_PID" 2>/dev/null
}
KEPT_PID=
open_register() {  # [token] three keep-alive connections of the register (or that device); sets KEPT_OPEN
  local token=${1:-$DEVICE}
  coproc KEPT { exec python3 "$HERE/device_connections.py" "$DATA/hub-cert.pem" "$LAN_PORT" "$token" 3; }
  KEPT_PID=$KEPT_PID
  HUB_PIDS+=("$KEPT_PID")
  read -r -t 30 KEPT_OPEN <&"${KEPT[0]}"
}
ask_register() {
  echo ask >&"${KEPT[1]}"
  local asked
  read -r -t 60 asked <&"${KEPT[0]}"
  echo "$asked"
}
close_register() {
  echo stop >&"${KEPT[1]}"
  wait "$KEPT_PID" 2>/dev/null
}
# The newcomers of one round under the flood; `what` names the round.
newcomers() {  # what, first octet of its new addresses
  local what=$1 n=$2
  check_eq "$what: TLS health from new addresses" 5 "$(
    ok=0
    for i in 1 2 3 4 5; do ok=$((ok + $(answered 1 "127.0.$n.$i" "$LAN/health"))); done
    echo $ok)"
  local paired=0 token
  for i in 11 12 13; do
    token=$(pair_from "127.0.$n.$i" "Caja $n-$i")
    [[ -n $token ]] && paired=$((paired + 1))
  done
  check_eq "$what: fresh pairings from new addresses" 3 "$paired"
  check_eq "$what: the register from a new address" 5 \
    "$(answered 5 "127.0.$n.20" -H "Authorization: Bearer $DEVICE" "$LAN/devices/me")"
}

open_register
check_eq "the register's keep-alive connections open" "open 200 200 200" "$KEPT_OPEN"
start_flood
check_eq "six addresses hold 384 connections that sent a request without a token" "opened 384" "$OPENED"
flood_says hold >/dev/null
newcomers "under the flood" 3
check_eq "the register's keep-alive connections kept their places" "200 200 200" "$(ask_register)"
RSS_FLOOD=$(awk '/^VmRSS/ {print $2}' "/proc/$HUB_PID/status")
echo "figure: places held by the flood now $(flood_says count) of 384; hub RSS ${RSS_FLOOD} kB"
stop_flood
close_register

# --- a device whose pairing is revoked loses its connections at once, not at its next request
GONE=$(pair_from 127.0.3.30 "Caja R")
GONE_ID=$("${PINNED[@]}" -H "Authorization: Bearer $GONE" "$LAN/devices/me" | member_stdin 'j["id"]' | tr -d '"')
open_register "$GONE"
check_eq "the device to revoke holds three connections" "open 200 200 200" "$KEPT_OPEN"
check_eq "its pairing is revoked" 204 \
  "$(staff_call "$OWNER" DELETE "/devices/$GONE_ID" -o /dev/null | tr -d ' ')"
check_eq "its connections were closed, not left to answer 401" "gone gone gone" "$(ask_register)"
close_register

# --- a restart under the same flood: the flood is back first
stop_hub
start_hub
require_lan
start_flood
check_eq "after a restart: the flood holds its 384 connections again" "opened 384" "$OPENED"
flood_says hold >/dev/null
check_eq "after a restart: the register from its last address" 5 \
  "$(answered 5 127.0.0.1 -H "Authorization: Bearer $DEVICE" "$LAN/devices/me")"
open_register
check_eq "after a restart: the register's keep-alive connections open" "open 200 200 200" "$KEPT_OPEN"
newcomers "after a restart" 4
check_eq "after a restart: the register's keep-alive connections kept their places" "200 200 200" \
  "$(ask_register)"
stop_flood
close_register
stop_hub
finish
