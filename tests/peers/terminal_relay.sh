#!/usr/bin/env bash
# A paired terminal end to end: the real `kelpo hub` in one network namespace, `kelpo terminal`
# (its DNS-SD browse and its loopback relay) in another, joined by a veth pair; curl and the npm
# client `ws` talk to the relay as the terminal's interface would. Exits 77 (skipped) where
# namespaces cannot be made.
set -uo pipefail
kelpo=$1
node_modules=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=netns_pair.sh
source "$here/netns_pair.sh"
netns_require ip node curl sqlite3 openssl

tag=$$
hub_ns=kelpo-hubr-$tag
term_ns=kelpo-termr-$tag
net=10.231.7
work=$(mktemp -d)
hub_pid=
term_pid=
failures=0
# Stops every process of a namespace (what this test started there, whatever wraps it) and
# waits up to 5 s for them to go; prints those still alive then.
stop_namespace() {  # namespace
  local pids left
  pids=$(ip netns pids "$1" 2>/dev/null)
  [[ -z $pids ]] && return 0
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null
  for _ in $(seq 1 50); do
    left=$(ip netns pids "$1" 2>/dev/null)
    [[ -z $left ]] && return 0
    sleep 0.1
  done
  # shellcheck disable=SC2086
  ps -o pid=,args= -p "$(echo $left | tr ' ' ,)"
  # shellcheck disable=SC2086
  kill -KILL $left 2>/dev/null
  return 1
}
cleanup() {
  status=$?
  [[ -n $hub_pid ]] && kill "$hub_pid" 2>/dev/null && wait "$hub_pid" 2>/dev/null
  [[ -n $term_pid ]] && kill "$term_pid" 2>/dev/null && wait "$term_pid" 2>/dev/null
  # The PIDs above are of the processes the shell started; a process they started in turn
  # (the terminal under `ip netns exec`) is found by its namespace.
  for ns in "$term_ns" "$hub_ns"; do
    if ! stop_namespace "$ns"; then
      echo "not ok - processes of $ns outlived a SIGTERM for 5 s (killed)"
      [[ $status -eq 0 ]] && status=1
    fi
  done
  if [[ $status -ne 0 ]]; then
    echo "--- hub log"; cat "$work"/hub*.log 2>/dev/null
    echo "--- terminal log"; cat "$work/term.log" 2>/dev/null
  fi
  netns_pair_down "$hub_ns" "$term_ns"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

check_eq() {  # what, expected, actual
  if [[ "$2" == "$3" ]]; then echo "ok - $1"; else echo "not ok - $1: expected [$2], got [$3]"; failures=$((failures + 1)); fi
}
in_term() { ip netns exec "$term_ns" "$@"; }

start_hub() {  # log name
  : >"$work/$1"
  ip netns exec "$hub_ns" "$kelpo" hub --data-dir "$work/hub" --lan-port 7420 >"$work/$1" 2>&1 &
  hub_pid=$!
  for _ in $(seq 1 150); do
    grep -q "paired devices connect on" "$work/$1" && return 0
    sleep 0.1
  done
  echo "not ok - the hub did not start"; exit 1
}
stop_hub() {
  kill "$hub_pid"; wait "$hub_pid" 2>/dev/null; hub_pid=
}

netns_pair_up "$hub_ns" "$term_ns" "kr$tag" "ks$tag" "$net"
mkdir -p "$work/hub" "$work/term"
start_hub hub1.log
fp=$(openssl x509 -in "$work/hub/hub-cert.pem" -outform DER | sha256sum | cut -c1-64)
hub_id=
for _ in $(seq 1 50); do
  hub_id=$(sqlite3 "$work/hub/kelpo.db" "SELECT json_extract(value, '\$') FROM setting WHERE key = 'hub_id'" 2>/dev/null || true)
  [[ -n $hub_id ]] && break
  sleep 0.1
done

# A paired register: its token's SHA-256 in the device table, as pairing leaves it.
device_token=$(openssl rand -hex 32)
token_hash=$(printf '%s' "$device_token" | sha256sum | cut -c1-64)
sqlite3 -cmd ".timeout 5000" "$work/hub/kelpo.db" \
  "INSERT INTO device (id, name, kind, token_hash, created_at, updated_at) VALUES ('dev-terminal', 'Till 2', 'register', '$token_hash', 1700000000000, 1700000000000)"
# Left wide, as an older build or a hand copy would: the terminal narrows them at start.
printf '%s\n' "$device_token" >"$work/term/device-token"
chmod 0755 "$work/term"
chmod 0644 "$work/term/device-token"
mkdir -p "$work/term/cache/pages"
printf 'kept\n' >"$work/term/cache/pages/menu.json"
chmod 0755 "$work/term/cache" "$work/term/cache/pages"
chmod 0644 "$work/term/cache/pages/menu.json"

# Discovery from the terminal's namespace: the hub with its fingerprint and api (a hub not set
# up yet announces the name "kelpo").
found=$(in_term "$kelpo" terminal --discover --window-ms 3000)
check_eq "one browse finds the hub with its id, address, port, fp and api" \
  "[{\"id\":\"$hub_id\",\"name\":\"kelpo\",\"addresses\":[\"$net.1\"],\"port\":7420,\"fingerprint\":\"${fp:0:16}\",\"api\":1}]" \
  "$found"

# Not through `in_term`: a shell function in the background is a subshell of its own, and its
# PID is not the terminal's. `ip netns exec` execs the command, so this PID is the terminal's.
ip netns exec "$term_ns" "$kelpo" terminal --hub "$net.1:7420" --hub-id "$hub_id" --fingerprint "$fp" \
  --device-token-file "$work/term/device-token" --data-dir "$work/term" >"$work/term.log" 2>&1 &
term_pid=$!
relay=
for _ in $(seq 1 100); do
  relay=$(grep -o 'relay on http://127\.0\.0\.1:[0-9]*' "$work/term.log" | grep -o '127.*')
  [[ -n $relay && -s $work/term/relay-token ]] && break
  sleep 0.1
done
[[ -n $relay ]] || { echo "not ok - the relay did not start"; exit 1; }
local_token=$(tr -d '\n' <"$work/term/relay-token")
check_eq "the relay's token file is its owner's alone" 600 "$(stat -c %a "$work/term/relay-token")"
check_eq "the terminal's data folder is narrowed to its owner" 700 "$(stat -c %a "$work/term")"
check_eq "a wide file in it is narrowed" 600 "$(stat -c %a "$work/term/device-token")"
check_eq "a nested folder and its files are narrowed too" "700 700 600" \
  "$(stat -c %a "$work/term/cache" "$work/term/cache/pages" "$work/term/cache/pages/menu.json" | xargs)"
check_eq "the narrowing is logged once per entry" 5 "$(grep -c 'narrowed the mode of' "$work/term.log")"
if grep -qF -e "$local_token" -e "$device_token" "$work/term.log"; then
  echo "not ok - a token reached the terminal's log"; failures=$((failures + 1))
else
  echo "ok - no token in the terminal's log"
fi

api="http://$relay/api/v1"
call() {  # curl arguments...; prints "status body"
  in_term curl -sS -o "$work/body" -w '%{http_code}' "$@" && printf ' %s' "$(cat "$work/body")"
}
health=$(call "$api/health")
check_eq "health passes without a token" 200 "${health%% *}"
check_eq "health is the hub's" "\"$hub_id\"" "$(python3 -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1])["hubId"]))' "${health#* }")"
protected=$(call -H "Authorization: Bearer $local_token" "$api/staff/directory")
check_eq "a protected route with the local token reaches the hub as the device" 200 "${protected%% *}"
last=${local_token: -1}
[[ $last == 0 ]] && other=1 || other=0
wrong=$(call -H "Authorization: Bearer ${local_token%?}$other" "$api/staff/directory")
check_eq "a wrong local token is 401" \
  '401 {"error":{"code":"unauthorized","message":"Missing or invalid device token"}}' "$wrong"
device_direct=$(call -H "Authorization: Bearer $device_token" "$api/staff/directory")
check_eq "the device token itself is no local token" 401 "${device_direct%% *}"

NODE_PATH=$node_modules in_term node "$here/terminal_bridge.cjs" --relay "$relay" \
  --token "$local_token" --device-token "$device_token" --hub-id "$hub_id" --db "$work/hub/kelpo.db" \
  || failures=$((failures + 1))

# The hub restarted at another address: the relay's first attempt fails, one browse finds it.
stop_hub
ip -n "$hub_ns" addr del "$net.1/24" dev "kr$tag"
ip -n "$hub_ns" addr add "$net.3/24" dev "kr$tag"
start_hub hub2.log
moved=$(call -H "Authorization: Bearer $local_token" "$api/staff/directory")
check_eq "the hub at its new address is found again and answers" 200 "${moved%% *}"

# With the hub down, concurrent failing requests share one browse: each is answered within about
# one window, however many there are. The ceiling is a lone failing request's time in this run.
seconds_of() {  # prints how long one request through the relay took, in seconds
  in_term curl -sS -o /dev/null -w '%{time_total}' --max-time 60 \
    -H "Authorization: Bearer $local_token" "$api/staff/directory"
}
at_once() {  # count tag: runs COUNT requests at once, each line "status seconds" in $work/TAG.N
  local i pids=()
  for i in $(seq 1 "$1"); do
    in_term curl -sS -o /dev/null -w '%{http_code} %{time_total}\n' --max-time 60 \
      -H "Authorization: Bearer $local_token" "$api/staff/directory" >"$work/$2.$i" 2>/dev/null &
    pids+=($!)
  done
  wait "${pids[@]}"
}
# The slowest of the answers in $work/TAG.*, checked against CEILING; the statuses must be in
# ALLOWED (a regex).
check_at_once() {  # what tag ceiling allowed
  local statuses slowest
  statuses=$(cut -d' ' -f1 "$work/$2".* | sort | uniq -c | tr -s ' ' | tr '\n' ';')
  slowest=$(cut -d' ' -f2 "$work/$2".* | sort -g | tail -1)
  echo "# $1: statuses $statuses slowest ${slowest}s, ceiling ${3}s"
  if grep -qvE "^($4) " "$work/$2".*; then
    echo "not ok - $1: a status outside $4: $statuses"; failures=$((failures + 1))
  elif awk -v s="$slowest" -v c="$3" 'BEGIN { exit !(s > c) }'; then
    echo "not ok - $1: the slowest answer took ${slowest}s, over ${3}s"; failures=$((failures + 1))
  else
    echo "ok - $1"
  fi
}
stop_hub
lone=$(seconds_of)
ceiling=$(awk -v l="$lone" 'BEGIN { printf "%.2f", 2 * l }')
for n in 1 4 16; do
  at_once "$n" "down$n"
  check_at_once "$n failing requests at once" "down$n" "$ceiling" 503
done
# The hub comes back while 16 requests wait for the browse: each ends within about one window,
# with the hub's answer when the browse heard it, and a fresh request after is answered at once.
ip netns exec "$hub_ns" "$kelpo" hub --data-dir "$work/hub" --lan-port 7420 >"$work/hub2b.log" 2>&1 &
hub_pid=$!
at_once 16 back
check_at_once "16 requests while the hub comes back" back "$ceiling" '200|503'
for _ in $(seq 1 150); do
  grep -q "paired devices connect on" "$work/hub2b.log" && break
  sleep 0.1
done
fresh=$(call -H "Authorization: Bearer $local_token" "$api/staff/directory")
check_eq "a request after the hub came back is answered" 200 "${fresh%% *}"

# Another certificate at the same address: the pin refuses it.
stop_hub
rm "$work/hub/hub-cert.pem" "$work/hub/hub-key.pem"
start_hub hub3.log
changed=$(call -H "Authorization: Bearer $local_token" "$api/staff/directory")
check_eq "a hub with a new certificate gives 502" \
  '502 {"error":{"code":"hub_certificate_changed","message":"The main POS presented a different certificate. Pair this device again."}}' \
  "$changed"

# The hub switched off.
stop_hub
down=$(call -H "Authorization: Bearer $local_token" "$api/staff/directory")
check_eq "a hub that is down gives 503" \
  '503 {"error":{"code":"hub_unreachable","message":"Can'"'"'t reach the main POS. Retrying…"}}' "$down"

# A clean stop takes the relay's token file with it: the next start makes a new token.
kill "$term_pid"; wait "$term_pid"; stopped=$?; term_pid=
check_eq "the terminal stops cleanly on SIGTERM" 0 "$stopped"
check_eq "the relay's token file is gone after a clean stop" absent \
  "$([[ -e $work/term/relay-token ]] && echo present || echo absent)"

if ((failures)); then echo "$failures failed"; exit 1; fi
echo "all terminal checks passed"
