#!/usr/bin/env bash
# Black-box test of `kelpo hub` failure containment: requests the HTTP/1.1 parser refuses, among
# them a chunked trailer field of 64 KiB that once aborted the hub, are answered or closed on both
# listeners, and the hub goes on serving.
# Usage: hub_containment_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_containment_test.sh <kelpo binary>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

# Sends one raw request and prints the status line of the answer, or "closed" when the hub
# closed the connection without one.
raw_request() {  # port, tls (0/1), request kind
  python3 - "$1" "$2" "$3" "$DATA/hub-cert.pem" <<'PY'
import socket, ssl, sys
port, tls, kind, cert = int(sys.argv[1]), sys.argv[2] == "1", sys.argv[3], sys.argv[4]
chunked = b"POST /api/v1/health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
requests = {
    "trailer": chunked + b"0\r\nX-T: " + b"a" * 65536 + b"\r\n\r\n",
    "garbage": b"NOT HTTP AT ALL\r\n\r\n",
    "bad-chunk": chunked + b"zz\r\nabc\r\n",
}
s = socket.create_connection(("127.0.0.1", port), timeout=10)
if tls:
    s = ssl.create_default_context(cafile=cert).wrap_socket(s, server_hostname="kelpo-hub")
try:
    s.sendall(requests[kind])
    answer = b""
    while b"\r\n" not in answer:
        part = s.recv(4096)
        if not part:
            break
        answer += part
    print(answer.split(b"\r\n")[0].decode() if answer else "closed")
except (ConnectionError, ssl.SSLError):
    print("closed")
PY
}

start_hub
require_lan
LOCAL_PORT=${LOCAL##*:}

for listener in loopback network; do
  if [[ $listener == loopback ]]; then port=$LOCAL_PORT tls=0; else port=$LAN_PORT tls=1; fi
  check_eq "a 64 KiB trailer field is refused ($listener)" "HTTP/1.1 431 Request Header Fields Too Large" \
    "$(raw_request "$port" "$tls" trailer)"
  check_eq "no request line gets 400 ($listener)" "HTTP/1.1 400 Bad Request" \
    "$(raw_request "$port" "$tls" garbage)"
  check_eq "a broken chunk size gets 400 ($listener)" "HTTP/1.1 400 Bad Request" \
    "$(raw_request "$port" "$tls" bad-chunk)"
  kill -0 "$HUB_PID" 2>/dev/null || { fail "the hub died ($listener)"; cat "$HUB_LOG"; finish; }
  check_eq "health still answers on the loopback listener (after $listener)" 200 \
    "$(curl -sS -o /dev/null -w '%{http_code}' "$API/health")"
  check_eq "health still answers on the network listener (after $listener)" 200 \
    "$("${PINNED[@]}" -o /dev/null -w '%{http_code}' "$LAN/health")"
done

# Several at once: every one is answered, the hub carries on.
senders=()
for i in 1 2 3 4; do
  raw_request "$LOCAL_PORT" 0 trailer >"$WORK/parallel.$i.out" &
  senders+=($!)
  raw_request "$LAN_PORT" 1 trailer >"$WORK/parallel.tls.$i.out" &
  senders+=($!)
done
wait "${senders[@]}"  # not a bare wait: the hub runs in the background too
check_eq "eight refusals at once are answered" 8 \
  "$(cat "$WORK"/parallel.*.out | grep -c '^HTTP/1.1 431')"
check_eq "health answers after them" 200 "$(curl -sS -o /dev/null -w '%{http_code}' "$API/health")"

check_eq "each refusal is logged once" 14 "$(grep -c 'request refused with' "$HUB_LOG")"
check_eq "nothing was terminated" 0 "$(grep -c 'terminate called' "$HUB_LOG")"
stop_hub
finish
