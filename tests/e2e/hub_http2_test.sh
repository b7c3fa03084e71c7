#!/usr/bin/env bash
# Black-box test of `kelpo hub` over HTTP/2 by prior knowledge: h2c on the loopback listener and
# HTTP/2 right after the TLS handshake on the network listener (through a pinned TLS bridge,
# since curl does prior knowledge only on plain connections). Every answer must equal the
# HTTP/1.1 one.
# Usage: hub_http2_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_http2_test.sh <kelpo binary>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

if ! curl -V | grep -qw HTTP2 || ! command -v nghttp >/dev/null; then
  echo "FAIL: needs a curl with HTTP/2 and nghttp (scripts/install-deps)"
  exit 1
fi

# Every peer is bounded: one that has not ended within 10 s (a hub that never resets a refused
# stream keeps its client waiting for window) fails the whole test at once, its other peers
# ended with it, long before CTest's own time-out. A peer runs inside command substitutions,
# whose subshells would go on to their next peer before the script heard the TERM: each of them
# between the peer and the script is ended with it (a subshell does not keep the script's trap,
# so the TERM ends it), and the script, whose trap waits for the substitution it is in, then
# fails at once.
PEER_BOUND=10
trap 'echo "FAIL: a peer did not end within $PEER_BOUND s"; exit 1' TERM
bounded() {
  timeout "$PEER_BOUND" "$@"
  local rc=$? pid=$BASHPID subshells=()
  if ((rc == 124)); then
    echo "FAIL: no end within $PEER_BOUND s of: $*" >&2
    while ((pid != $$ && pid > 1)); do
      subshells+=("$pid")
      pid=$(ps -o ppid= -p "$pid" | tr -d ' ')
    done
    # This subshell last: the TERM ends it at once.
    kill -TERM $$ "${subshells[@]:1}"
    ((${#subshells[@]} > 0)) && kill -TERM "$BASHPID"
  fi
  return $rc
}

start_hub
require_lan
H2=(bounded curl -sS --http2-prior-knowledge)

# The network listener through the bridge: plain HTTP/2 in, TLS with the pinned certificate out.
exec {bridge_out}< <(python3 "$(dirname "$0")/tls_bridge.py" "$DATA/hub-cert.pem" kelpo-hub "$LAN_PORT" \
  2>/dev/null & echo "pid $!")
read -r -t 10 -u "$bridge_out" _ BRIDGE_PID
HUB_PIDS+=("$BRIDGE_PID")
read -r -t 10 -u "$bridge_out" BRIDGE_PORT || { fail "the TLS bridge did not start"; finish; }
trap 'kill "$BRIDGE_PID" 2>/dev/null; hub_lib_cleanup' EXIT
TLS_H2="http://127.0.0.1:$BRIDGE_PORT"

# --- the same answers over both protocols, on both listeners
for path in /api/v1/health /api/v1/openapi.json /api/v1/nothing /health; do
  H1_LOCAL=$(curl -sS -w '\n%{http_code}' "http://$LOCAL$path")
  check_eq "h2c $path equals HTTP/1.1" "$H1_LOCAL 2" \
    "$("${H2[@]}" -w '\n%{http_code} %{http_version}' "http://$LOCAL$path")"
  H1_TLS=$("${PINNED[@]}" -w '\n%{http_code}' "https://kelpo-hub:$LAN_PORT$path")
  check_eq "HTTP/2 over TLS $path equals HTTP/1.1" "$H1_TLS 2" \
    "$("${H2[@]}" -w '\n%{http_code} %{http_version}' "$TLS_H2$path")"
done
check_contains "health over TLS carries the fingerprint" "\"fingerprint\":\"" \
  "$("${H2[@]}" "$TLS_H2/api/v1/health")"
check_eq "405 over h2c" "$(curl -sS -X DELETE -w ' %{http_code}' "http://$LOCAL/api/v1/health") 2" \
  "$("${H2[@]}" -X DELETE -w ' %{http_code} %{http_version}' "http://$LOCAL/api/v1/health")"
check_eq "the ALPN answer stays http/1.1" "1.1" \
  "$("${PINNED[@]}" -o /dev/null -w '%{http_version}' "https://kelpo-hub:$LAN_PORT/api/v1/health")"

# --- the loopback guard on a protected route, with and without the local token
find_protected /staff/directory /sessions/current /audit /staff
if [[ -z "$PROTECTED" ]]; then
  fail "no protected route answered 401 without a token"
else
  for auth in "" "Authorization: Bearer $TOKEN" "Authorization: Bearer ${TOKEN//?/0}"; do
    check_eq "$PROTECTED over h2c (${auth:0:22}) equals HTTP/1.1" \
      "$(curl -sS -H "$auth" -w ' %{http_code}' "$API$PROTECTED")" \
      "$("${H2[@]}" -H "$auth" -w ' %{http_code}' "$API$PROTECTED")"
  done
  check_eq "the local token is no device token over TLS HTTP/2" \
    "$("${PINNED[@]}" -H "Authorization: Bearer $TOKEN" -w ' %{http_code}' "https://kelpo-hub:$LAN_PORT/api/v1$PROTECTED")" \
    "$("${H2[@]}" -H "Authorization: Bearer $TOKEN" -w ' %{http_code}' "$TLS_H2/api/v1$PROTECTED")"
fi

# --- a body over the limit gets the HTTP/1.1 answer, and one of the largest size allowed is
# taken in full (read, then refused as JSON): the window given back for every byte taken carries
# it. The too large body's stream is reset once the answer is out and the body is still coming,
# which curl 7.88 reports as a failure instead of keeping the answer it read, as HTTP/2 asks of a
# client; nghttp keeps it.
head -c $((15 * 1024 * 1024 + 1)) /dev/zero >"$WORK/big"
head -c $((15 * 1024 * 1024)) /dev/zero >"$WORK/largest"
h2_upload() {  # base URL, file: prints the answer's body and status
  local url=$1/api/v1/sessions
  echo "$(bounded nghttp -H 'content-type: application/json' -d "$2" "$url")" \
    "$(bounded nghttp -v -H 'content-type: application/json' -d "$2" "$url" | sed -n 's/.*:status: \([0-9]*\).*/\1/p')"
}
for base in "http://$LOCAL" "$TLS_H2"; do
  for file in big largest; do
    check_eq "a body of $(stat -c %s "$WORK/$file") bytes over HTTP/2 ($base)" \
      "$(curl -sS -X POST -H 'Content-Type: application/json' --data-binary @"$WORK/$file" -w ' %{http_code}' "http://$LOCAL/api/v1/sessions")" \
      "$(h2_upload "$base" "$WORK/$file")"
  done
done

# --- several streams on one connection (nghttp: curl 7.88 fails --parallel with prior knowledge)
for base in "http://$LOCAL" "$TLS_H2"; do
  urls=()
  for i in 1 2 3 4 5 6; do urls+=("$base/api/v1/health?n=$i" "$base/api/v1/openapi.json?n=$i"); done
  STATS=$(bounded nghttp -ns "${urls[@]}" 2>&1)
  # Each stream's line: its id, when its answer ended, when it was sent and how long it took,
  # each in us, ms or s as nghttp scales it (a fast answer takes microseconds), then its status.
  check_eq "12 concurrent streams on one connection answer 200 ($base)" 12 \
    "$(grep -cE '^ *[0-9]+ +\+[0-9.]+[mu]?s +\+[0-9.]+[mu]?s +[0-9.]+[mu]?s +200 ' <<<"$STATS")"
  check_eq "one connection ($base)" 1 "$(bounded nghttp -nv "${urls[@]:0:4}" 2>&1 | grep -c '] Connected')"
done

# --- a body the hub refused on its head is not read: the stream is reset after the answer and
# gets no more than its first window (64 KiB); a connection that keeps sending on refused streams
# is ended with GOAWAY (ENHANCE_YOUR_CALM, 11) once it has sent about 1 MiB on them.
refused() { bounded node "$(dirname "$0")/h2_refused_uploads.cjs" "$@"; }
for base in "http://$LOCAL" "$TLS_H2"; do
  ONE=$(refused "$base" one)
  check_eq "a refused upload answers 401 and its stream is reset without error ($base)" \
    '[401]|[0]' "$(member "$ONE" 'j["statuses"]')|$(member "$ONE" 'j["closeCodes"]')"
  check_eq "a refused upload is let send one window, not its 64 MiB ($base)" 1 \
    "$(member "$ONE" 'int(j["sentBytes"] <= 128 * 1024)')"
  MANY=$(refused "$base" many)
  check_eq "refused uploads one after another end with GOAWAY ($base)" 11 "$(member "$MANY" 'j["goaway"]')"
  check_eq "each of them was refused ($base)" '[401]' "$(member "$MANY" 'sorted(set(j["statuses"]))')"
  check_eq "the connection was let send about 1 MiB on them ($base: $(member "$MANY" 'j["sentBytes"]'))" 1 \
    "$(member "$MANY" 'int(1024 * 1024 < j["sentBytes"] <= 2 * 1024 * 1024)')"
done
check_eq "the hub tells why it ended those connections" 2 \
  "$(grep -c 'sent on streams that were refused' "$HUB_LOG")"

stop_hub
finish
