#!/usr/bin/env bash
# Announces a hub in one network namespace and browses for it with bonjour-service in another,
# the two joined by a veth pair, so the multicast really crosses an interface. Exits 77 (skipped)
# where namespaces cannot be made.
set -euo pipefail
helper=$1
node_modules=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=netns_pair.sh
source "$here/netns_pair.sh"

netns_require ip node

tag=$$
hub_ns=kelpo-hub-$tag
term_ns=kelpo-term-$tag
work=$(mktemp -d)
helper_pid=
cleanup() {
  [[ -n $helper_pid ]] && kill "$helper_pid" 2>/dev/null && wait "$helper_pid" 2>/dev/null
  netns_pair_down "$hub_ns" "$term_ns"
  rm -rf "$work"
}
trap cleanup EXIT

netns_pair_up "$hub_ns" "$term_ns" "kh$tag" "kt$tag" 10.231.0

echo "Casa Luna" >"$work/name"
ip netns exec "$hub_ns" "$helper" --hub-id 0190f1e2-aaaa-7bbb-8ccc-00000c2f9e41 \
  --name-file "$work/name" --port 7420 \
  --fingerprint ab12cd34ef56ab78cd90ef12ab34cd56ef78ab90cd12ef34ab56cd78ef90ab12 \
  --period-ms 500 >"$work/helper.log" 2>&1 &
helper_pid=$!

NODE_PATH=$node_modules ip netns exec "$term_ns" node "$here/mdns_browse.cjs" \
  --name-file "$work/name" --helper-pid "$helper_pid" --hub-address 10.231.0.1 \
  --own-address 10.231.0.2
status=$?
wait "$helper_pid" 2>/dev/null || true
helper_pid=
cat "$work/helper.log"
exit $status
