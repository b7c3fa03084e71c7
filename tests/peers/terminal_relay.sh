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
cleanup() {
  status=$?
  [[ -n $hub_pid ]] && kill "$hub_pid" 2>/dev/null && wait "$hub_pid" 2>/dev/null
  [[ -n $term_pid ]] && kill "$term_pid" 2>/dev/null && wait "$term_pid" 2>/dev/null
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
(umask 077; printf '%s\n' "$device_token" >"$work/term/device-token")

# Discovery from the terminal's namespace: the hub with its fingerprint and api (a hub not set
# up yet announces the name "kelpo").
found=$(in_term "$kelpo" terminal --discover --window-ms 3000)
check_eq "one browse finds the hub with its id, address, port, fp and api" \
  "[{\"id\":\"$hub_id\",\"name\":\"kelpo\",\"addresses\":[\"$net.1\"],\"port\":7420,\"fingerprint\":\"${fp:0:16}\",\"api\":1}]" \
  "$found"

in_term "$kelpo" terminal --hub "$net.1:7420" --hub-id "$hub_id" --fingerprint "$fp" \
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

if ((failures)); then echo "$failures failed"; exit 1; fi
echo "all terminal checks passed"
