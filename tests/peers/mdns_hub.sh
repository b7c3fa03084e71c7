#!/usr/bin/env bash
# Starts the real `kelpo hub` in one network namespace and browses for it with bonjour-service in
# another, the two joined by a veth pair. Exits 77 (skipped) where namespaces cannot be made.
set -euo pipefail
kelpo=$1
node_modules=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=netns_pair.sh
source "$here/netns_pair.sh"
netns_require ip node sqlite3 openssl

tag=$$
hub_ns=kelpo-hubd-$tag
term_ns=kelpo-termd-$tag
work=$(mktemp -d)
hub_pid=
cleanup() {
  status=$?
  [[ -n $hub_pid ]] && kill "$hub_pid" 2>/dev/null && wait "$hub_pid" 2>/dev/null
  [[ $status -eq 0 ]] || cat "$work/hub.log" 2>/dev/null
  netns_pair_down "$hub_ns" "$term_ns"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

netns_pair_up "$hub_ns" "$term_ns" "kd$tag" "ke$tag" 10.231.2

: >"$work/hub.log"
ip netns exec "$hub_ns" "$kelpo" hub --data-dir "$work" --lan-port 7420 >"$work/hub.log" 2>&1 &
hub_pid=$!
for _ in $(seq 1 100); do
  grep -q "API on " "$work/hub.log" && break
  sleep 0.1
done
fp=$(openssl x509 -in "$work/hub-cert.pem" -outform DER | sha256sum | cut -c1-16)
hub_id=
for _ in $(seq 1 50); do
  hub_id=$(sqlite3 "$work/kelpo.db" "SELECT json_extract(value, '\$') FROM setting WHERE key = 'hub_id'" 2>/dev/null || true)
  [[ -n $hub_id ]] && break
  sleep 0.1
done

NODE_PATH=$node_modules ip netns exec "$term_ns" node "$here/mdns_hub.cjs" --hub-id "$hub_id" \
  --fp "$fp" --port 7420 --hub-address 10.231.2.1 --own-address 10.231.2.2 --hub-pid "$hub_pid"
wait "$hub_pid" 2>/dev/null || true
hub_pid=
