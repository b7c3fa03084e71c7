#!/usr/bin/env bash
# Black-box test of `kelpo hub` under a 1,024-descriptor limit (512 network places, 64 for one
# address, 384 for the addresses that never presented a device token) while six addresses hold 64
# TLS keep-alive connections each, every one having sent a request without a token: a flood that
# proves nothing. Only a device's token keeps a place, so the flood's connections give way to
# newcomers (a TLS health check and a pairing from new addresses, the paired register from a new
# address) and the register's own connections keep theirs; after a restart under the same flood
# the register is still known by the address the hub last saw it at, and gets in from a new one.
# An address where a device proved its token shields no more than a few of its connections that
# proved nothing: one device's token proved from eight addresses, then 64 connections from each
# that prove nothing, leave newcomers their places, as they do once the device is revoked.
# Strangers' HTTP/1.1 bodies are held within their bounds (a pairing's to what it reads, one that
# does not arrive in time answered 408), and a device revoked while its body is on its way is
# refused once the body is in.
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
start_flood() {  # [source...]: sets OPENED ("opened N"); not in a command substitution, which loses the coprocess
  local sources=("$@")
  ((${#sources[@]})) || sources=("${FLOODERS[@]}")
  coproc FLOOD { exec python3 "$HERE/unauthenticated_flood.py" "$DATA/hub-cert.pem" "$LAN_PORT" 64 "${sources[@]}"; }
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

# --- one device's token proved once from each of eight addresses (a table's tablet in guests'
# hands, a lease that moved), then 64 connections from each that prove nothing: the addresses'
# trust shields only a few of them, and newcomers from new addresses take the others' places
TABLET=$(pair_from 127.0.5.1 "Caja T")
TABLET_ID=$("${PINNED[@]}" -H "Authorization: Bearer $TABLET" "$LAN/devices/me" | member_stdin 'j["id"]' | tr -d '"')
TABLET_ADDRESSES=(127.0.5.1 127.0.5.2 127.0.5.3 127.0.5.4 127.0.5.5 127.0.5.6 127.0.5.7 127.0.5.8)
PROVED=0
for address in "${TABLET_ADDRESSES[@]}"; do
  PROVED=$((PROVED + $(answered 1 "$address" -H "Authorization: Bearer $TABLET" "$LAN/devices/me")))
done
check_eq "the device's token is proved from eight addresses" 8 "$PROVED"
start_flood "${TABLET_ADDRESSES[@]}"
flood_says hold >/dev/null
newcomers "under a flood from the device's addresses" 6
echo "figure: the device's addresses' flood ($OPENED answered) holds $(flood_says count) of 512; hub RSS $(awk '/^VmRSS/ {print $2}' "/proc/$HUB_PID/status") kB"
stop_flood
check_eq "the device from eight addresses is revoked" 204 \
  "$(staff_call "$OWNER" DELETE "/devices/$TABLET_ID" -o /dev/null | tr -d ' ')"
start_flood "${TABLET_ADDRESSES[@]}"
flood_says hold >/dev/null
newcomers "under a flood from a revoked device's addresses" 7
stop_flood

# --- strangers' HTTP/1.1 bodies: 384 pairings from six addresses, each declaring 2 MiB, are
# answered 413 on their heads (a pairing reads a few hundred bytes) and hold nothing
BODIES_PID=
start_bodies() {  # per source, declared bytes, path, source...: sets BODIES_OPEN ("opened N")
  local per=$1 declared=$2 path=$3
  shift 3
  coproc BODIES { exec python3 "$HERE/stranger_bodies.py" "$DATA/hub-cert.pem" "$LAN_PORT" "$per" "$declared" "$path" "$@"; }
  BODIES_PID=$BODIES_PID
  HUB_PIDS+=("$BODIES_PID")
  read -r -t 240 BODIES_OPEN <&"${BODIES[0]}"
}
bodies_say() {
  echo "$1" >&"${BODIES[1]}"
  local answer
  read -r -t 200 answer <&"${BODIES[0]}"
  echo "$answer"
}
stop_bodies() {
  echo stop >&"${BODIES[1]}"
  wait "$BODIES_PID" 2>/dev/null
}
start_bodies 64 2097152 /api/v1/pair "${FLOODERS[@]}"
check_eq "384 pairings declaring 2 MiB are sent" "opened 384" "$BODIES_OPEN"
check_eq "each is answered 413 without its body" "413:384" "$(bodies_say "answers 60")"
echo "figure: 384 pairings declaring 2 MiB each: hub RSS $(bodies_say "rss $HUB_PID") kB"
stop_bodies
# 96 pairings of 300 bytes whose bodies never all come: the hub counts them as its strangers'
# (28,800 bytes, in the line that tells their 408s), and answers each 408 at its 60 s bound
start_bodies 16 300 /api/v1/pair "${FLOODERS[@]}"
check_eq "96 pairings of 300 bytes are sent" "opened 96" "$BODIES_OPEN"
bodies_say "send 100" >/dev/null
check_eq "each is answered 408 once its time is out" "408:96" "$(bodies_say "answers 150")"
LATE_LINES=$(grep -c "requests answered 408" "$HUB_LOG")
check_eq "the 408s are told in one line" 1 "$LATE_LINES"
check_contains "the hub held the 96 bodies as strangers'" "hold 28800 bytes, 28800 of them without a device's token" \
  "$(grep "requests answered 408" "$HUB_LOG")"
stop_bodies

# --- a device whose pairing is revoked loses its connections at once, not at its next request
GONE=$(pair_from 127.0.3.30 "Caja R")
GONE_ID=$("${PINNED[@]}" -H "Authorization: Bearer $GONE" "$LAN/devices/me" | member_stdin 'j["id"]' | tr -d '"')
open_register "$GONE"
check_eq "the device to revoke holds three connections" "open 200 200 200" "$KEPT_OPEN"
check_eq "its pairing is revoked" 204 \
  "$(staff_call "$OWNER" DELETE "/devices/$GONE_ID" -o /dev/null | tr -d ' ')"
check_eq "its connections were closed, not left to answer 401" "gone gone gone" "$(ask_register)"
close_register
# A sign-in whose head was admitted before its device was revoked, its body still on its way:
# refused once the body is in, before the sign-in runs.
LATE=$(pair_from 127.0.3.32 "Caja L")
LATE_ID=$("${PINNED[@]}" -H "Authorization: Bearer $LATE" "$LAN/devices/me" | member_stdin 'j["id"]' | tr -d '"')
SIGN_IN="{\"staffId\":\"$ANA\",\"pin\":\"0123\"}"
BODY_TOKEN=$LATE BODY=$SIGN_IN start_bodies 1 0 /api/v1/sessions 127.0.3.32
check_eq "a sign-in's head is admitted" "opened 1" "$BODIES_OPEN"
bodies_say "send 10" >/dev/null
check_eq "its device is revoked meanwhile" 204 \
  "$(staff_call "$OWNER" DELETE "/devices/$LATE_ID" -o /dev/null | tr -d ' ')"
bodies_say "send 1000" >/dev/null
check_eq "the sign-in is refused once its body is in" "401:1" "$(bodies_say "answers 30")"
stop_bodies

# --- a restart under the same flood: the flood is back first
check_eq "the register calls from its own address last" 1 \
  "$(answered 1 127.0.0.1 -H "Authorization: Bearer $DEVICE" "$LAN/devices/me")"
stop_hub
start_hub
require_lan
start_flood
check_eq "after a restart: the flood holds its 384 connections again" "opened 384" "$OPENED"
# The strangers' share is full: only its last address's trust lets the register in without
# taking a stranger's place.
check_eq "after a restart: the register from its last address" 5 \
  "$(answered 5 127.0.0.1 -H "Authorization: Bearer $DEVICE" "$LAN/devices/me")"
check_eq "after a restart: its last address found places kept for devices, none of the flood's" 384 \
  "$(flood_says count)"
flood_says hold >/dev/null
open_register
check_eq "after a restart: the register's keep-alive connections open" "open 200 200 200" "$KEPT_OPEN"
newcomers "after a restart" 4
check_eq "after a restart: the register's keep-alive connections kept their places" "200 200 200" \
  "$(ask_register)"
stop_flood
close_register
stop_hub
finish
