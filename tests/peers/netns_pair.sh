# Sourced by the peer tests: joins two fresh network namespaces by a veth pair on a /24, with
# multicast routed over it, so mDNS traffic really crosses an interface.
# netns_pair_up HUB_NS TERM_NS HUB_IF TERM_IF NET (NET like 10.231.0: hub .1, terminal .2)
# Exits 77 (skipped) where namespaces cannot be made; the caller's EXIT trap removes them.
# netns_require COMMAND... : exits 77 (skipped) unless running as root with every COMMAND.
# Both fail instead under CI (CI=true).
# shellcheck source=SCRIPTDIR/../skip_test.sh
source "$(dirname "${BASH_SOURCE[0]}")/../skip_test.sh"
netns_require() {
  local c missing=0
  for c in "$@"; do command -v "$c" >/dev/null || missing=1; done
  if [[ $(id -u) -ne 0 || $missing -eq 1 ]]; then
    local list=root
    for c in "${@:1:$#-1}"; do list+=", $c"; done
    skip_test "needs $list and ${*: -1}"
  fi
}

# netns_pair_down HUB_NS TERM_NS : removes both namespaces, quietly when they are gone already.
netns_pair_down() {
  ip netns del "$1" 2>/dev/null || true
  ip netns del "$2" 2>/dev/null || true
}

netns_pair_up() {
  local hub_ns=$1 term_ns=$2 hub_if=$3 term_if=$4 net=$5
  if ! ip netns add "$hub_ns" 2>/dev/null; then
    skip_test "cannot create network namespaces here"
  fi
  ip netns add "$term_ns"
  ip link add "$hub_if" type veth peer name "$term_if"
  ip link set "$hub_if" netns "$hub_ns"
  ip link set "$term_if" netns "$term_ns"
  ip -n "$hub_ns" addr add "$net.1/24" dev "$hub_if"
  ip -n "$term_ns" addr add "$net.2/24" dev "$term_if"
  ip -n "$hub_ns" link set lo up
  ip -n "$term_ns" link set lo up
  ip -n "$hub_ns" link set "$hub_if" up
  ip -n "$term_ns" link set "$term_if" up
  ip -n "$hub_ns" route add 224.0.0.0/4 dev "$hub_if"
  ip -n "$term_ns" route add 224.0.0.0/4 dev "$term_if"
}
