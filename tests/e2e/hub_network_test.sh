#!/usr/bin/env bash
# Black-box test of `kelpo hub`: starts the real binary on a temporary data folder and speaks
# HTTP to its loopback listener and HTTPS to its network listener with curl and openssl s_client.
# Usage: hub_network_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_network_test.sh <kelpo binary>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

start_hub
require_lan
echo "loopback $LOCAL, network port $LAN_PORT"

# --- the local token file
check_eq "local token is 64 lowercase hex digits" 1 "$([[ $TOKEN =~ ^[0-9a-f]{64}$ ]] && echo 1)"
check_eq "local token file mode" 600 "$(stat -c %a "$DATA/local-token")"
check_eq "hub key file mode" 600 "$(stat -c %a "$DATA/hub-key.pem")"
check_eq "the token never reaches the log" 0 "$(grep -c "$TOKEN" "$WORK/hub.log")"

# --- the certificate the files hold and the one the listener presents
FILE_FP=$(openssl x509 -in "$DATA/hub-cert.pem" -outform DER | sha256sum | cut -d' ' -f1)
SERVED=$(openssl s_client -connect "127.0.0.1:$LAN_PORT" -servername kelpo-hub </dev/null 2>/dev/null |
  openssl x509 2>/dev/null)
SERVED_FP=$(openssl x509 -outform DER <<<"$SERVED" | sha256sum | cut -d' ' -f1)
check_eq "listener presents the identity file's certificate" "$FILE_FP" "$SERVED_FP"
check_eq "subject alternative names" "DNS:kelpo-hub, DNS:localhost" \
  "$(openssl x509 -noout -ext subjectAltName <<<"$SERVED" | tail -n 1 | tr -d ' ' | sed 's/,/, /')"

# --- health over TLS with the pinned certificate, and over the loopback
TLS_HEALTH=$("${PINNED[@]}" -w '\n%{http_code}' "https://kelpo-hub:$LAN_PORT/api/v1/health")
check_eq "health over TLS answers 200" 200 "$(tail -n 1 <<<"$TLS_HEALTH")"
check_contains "health carries the certificate fingerprint" "\"fingerprint\":\"$FILE_FP\"" "$TLS_HEALTH"
check_contains "health member order" '{"status":"ok","version":"0.1.4","api":1,"seq":' "$TLS_HEALTH"
LOCAL_HEALTH=$(curl -sS -w '\n%{http_code}' "http://$LOCAL/api/v1/health")
check_eq "health on the loopback without a token" "$(head -n 1 <<<"$TLS_HEALTH")" "$(head -n 1 <<<"$LOCAL_HEALTH")"
if curl -sS -o /dev/null "https://127.0.0.1:$LAN_PORT/api/v1/health" 2>/dev/null; then
  fail "an unpinned client must not trust the self-signed certificate"
else
  echo "ok: unpinned client refuses the certificate"
fi

# --- 404 and 405 in the error body, on both listeners, with or without a token
NOT_FOUND='{"error":{"code":"not_found","message":"No such endpoint"}}'
for url in "http://$LOCAL/api/v1/nothing" "http://$LOCAL/health" "http://$LOCAL/api/v1/health/"; do
  check_eq "404 body for $url" "$NOT_FOUND 404" "$(curl -sS -w ' %{http_code}' "$url")"
  check_eq "404 with a token for $url" "$NOT_FOUND 404" \
    "$(curl -sS -H "Authorization: Bearer $TOKEN" -w ' %{http_code}' "$url")"
done
check_eq "404 over TLS" "$NOT_FOUND 404" \
  "$("${PINNED[@]}" -w ' %{http_code}' "https://kelpo-hub:$LAN_PORT/api/v1/orders/x/y")"
check_eq "404 content type" "application/json" \
  "$(curl -sS -o /dev/null -w '%{content_type}' "http://$LOCAL/api/v1/nothing")"
check_eq "405 with an empty body" " 405" "$(curl -sS -X DELETE -w ' %{http_code}' "http://$LOCAL/api/v1/health")"

# --- the loopback guard, on the first protected route this build serves
find_protected /setup /staff/directory /sessions/current /menu /devices/me /floor /stations
if [[ -z "$PROTECTED" ]]; then
  fail "no protected route answered 401 without a token"
else
  UNAUTHORIZED='{"error":{"code":"unauthorized","message":"Missing or invalid device token"}}'
  check_eq "$PROTECTED without a token" "$UNAUTHORIZED 401" \
    "$(curl -sS -w ' %{http_code}' "http://$LOCAL/api/v1$PROTECTED")"
  check_eq "$PROTECTED with a wrong token" "$UNAUTHORIZED 401" \
    "$(curl -sS -H "Authorization: Bearer ${TOKEN//?/0}" -w ' %{http_code}' "http://$LOCAL/api/v1$PROTECTED")"
  check_eq "$PROTECTED with a lower-case scheme" "401" \
    "$(curl -sS -o /dev/null -H "Authorization: bearer $TOKEN" -w '%{http_code}' "http://$LOCAL/api/v1$PROTECTED")"
  check_eq "$PROTECTED with the local token passes the guard" "not 401" \
    "$([[ $(curl -sS -o /dev/null -H "Authorization: Bearer $TOKEN" -w '%{http_code}' "http://$LOCAL/api/v1$PROTECTED") != 401 ]] && echo "not 401")"
  check_eq "the local token is no device token on the network" "$UNAUTHORIZED 401" \
    "$("${PINNED[@]}" -H "Authorization: Bearer $TOKEN" -w ' %{http_code}' "https://kelpo-hub:$LAN_PORT/api/v1$PROTECTED")"
fi

# --- cross-origin preflight, for any path and origin
PREFLIGHT=$(curl -sS -i -X OPTIONS -H "Origin: http://tablet.local" \
  -H "Access-Control-Request-Method: DELETE" -H "Access-Control-Request-Headers: x-staff-session" \
  "http://$LOCAL/api/v1/anything" | tr -d '\r')
check_contains "preflight status" "HTTP/1.1 200" "$PREFLIGHT"
check_contains "preflight origin" "access-control-allow-origin: *" "$PREFLIGHT"
check_contains "preflight methods" "access-control-allow-methods: GET,POST,PATCH,PUT,DELETE" "$PREFLIGHT"
check_contains "preflight headers" \
  "access-control-allow-headers: authorization,content-type,idempotency-key,x-staff-session,x-override-token" \
  "$PREFLIGHT"
check_contains "allow-origin on ordinary answers" "access-control-allow-origin: *" \
  "$(curl -sS -i -H 'Origin: http://x' "http://$LOCAL/api/v1/health" | tr -d '\r')"

# --- the API document: public, indented, byte-identical on every call
curl -sS -o "$WORK/doc1.json" "http://$LOCAL/api/v1/openapi.json"
"${PINNED[@]}" -o "$WORK/doc2.json" "https://kelpo-hub:$LAN_PORT/api/v1/openapi.json"
if cmp -s "$WORK/doc1.json" "$WORK/doc2.json"; then echo "ok: document identical"; else fail "document differs"; fi
check_eq "document opens indented" '{|  "openapi": "3.1.0",' "$(head -n 2 "$WORK/doc1.json" | paste -sd '|')"
check_eq "document ends with a line feed" "7d0a" "$(tail -c 2 "$WORK/doc1.json" | od -An -tx1 | tr -d ' \n')"
check_contains "document describes getHealth" '"operationId": "getHealth"' "$(cat "$WORK/doc1.json")"

# --- TLS versions and ALPN
tls_ok() { openssl s_client -connect "127.0.0.1:$LAN_PORT" -servername kelpo-hub "$@" </dev/null >"$WORK/s_client.out" 2>&1; }
tls_ok -tls1_3 && echo "ok: TLS 1.3" || fail "TLS 1.3 handshake"
grep -q "TLSv1.3" "$WORK/s_client.out" || fail "TLS 1.3 not negotiated"
tls_ok -tls1_2 && echo "ok: TLS 1.2" || fail "TLS 1.2 handshake"
grep -q "TLSv1.2" "$WORK/s_client.out" || fail "TLS 1.2 not negotiated"
if tls_ok -tls1_1; then fail "TLS 1.1 must be refused"; else echo "ok: TLS 1.1 refused"; fi
tls_ok -alpn h2,http/1.1 || fail "ALPN handshake"
check_contains "ALPN picks http/1.1" "ALPN protocol: http/1.1" "$(cat "$WORK/s_client.out")"
if tls_ok -alpn h2; then fail "a client offering only h2 must be refused"; else echo "ok: ALPN h2 alone refused"; fi
tls_ok || fail "handshake without ALPN"
check_contains "no ALPN offered, none chosen" "No ALPN negotiated" "$(cat "$WORK/s_client.out")"

# --- who asks, and for what, is settled on the head: a 14 MB upload without a token is refused
# before any of its body is read (no go-ahead, the connection closed without the body sent), and
# one with a token past its route's limit is refused as too large the same way.
head_only() { python3 "$(dirname "$0")/head_only_request.py" "$@"; }
REFUSED="status=401 continue=no closed=yes"
check_eq "a 14 MB POST without a token over TLS" "$REFUSED" \
  "$(head_only "$LAN_PORT" "$DATA/hub-cert.pem" "POST /api/v1/orders" "Content-Type: application/json" \
    "Content-Length: 14000000" "Expect: 100-continue" "Idempotency-Key: big-1")"
check_eq "a 14 MB photo without a token over TLS" "$REFUSED" \
  "$(head_only "$LAN_PORT" "$DATA/hub-cert.pem" "PUT /api/v1/products/p/photo" \
    "Content-Length: 14000000" "Expect: 100-continue")"
check_eq "a 14 MB photo with the token but no staff session" "$REFUSED" \
  "$(head_only "${LOCAL##*:}" - "PUT /api/v1/products/p/photo" "Authorization: Bearer $TOKEN" \
    "Content-Length: 14000000" "Expect: 100-continue")"
TOO_LARGE="status=413 continue=no closed=yes"
check_eq "a POST past the idempotency layer's 1 MiB, with the token" "$TOO_LARGE" \
  "$(head_only "${LOCAL##*:}" - "POST /api/v1/orders" "Authorization: Bearer $TOKEN" \
    "Content-Type: application/json" "Content-Length: 1048577" "Expect: 100-continue" \
    "Idempotency-Key: big-2")"
check_eq "a sign-in past the JSON reader's 2 MiB, with the token" "$TOO_LARGE" \
  "$(head_only "${LOCAL##*:}" - "POST /api/v1/sessions" "Authorization: Bearer $TOKEN" \
    "Content-Type: application/json" "Content-Length: 2097153" "Expect: 100-continue")"
check_eq "a JSON body within its limit gets the go-ahead" "status=100 continue=yes closed=no" \
  "$(head_only "${LOCAL##*:}" - "PUT /api/v1/settings/backup" "Authorization: Bearer $TOKEN" \
    "Content-Type: application/json" "Content-Length: 2" "Expect: 100-continue")"

# --- a second hub while the network port is taken runs local-only
# start_hub points the hub variables at the hub it starts; the checks after the second hub
# speak to the first one again, so keep what they read.
FIRST_PID=$HUB_PID FIRST_LAN_PORT=$LAN_PORT FIRST_TOKEN=$TOKEN
start_hub "$WORK/second" "$LAN_PORT" "$WORK/second.log"
SECOND_PID=$HUB_PID SECOND_LOCAL=$LOCAL
HUB_PID=$FIRST_PID LAN_PORT=$FIRST_LAN_PORT TOKEN=$FIRST_TOKEN
check_contains "second hub warns" "LAN listener off: " "$(cat "$WORK/second.log")"
check_contains "local-only health has a null fingerprint" '"fingerprint":null' \
  "$(curl -sS "http://$SECOND_LOCAL/api/v1/health")"
check_eq "two starts make two local tokens" 1 \
  "$([[ "$(cat "$WORK/second/local-token")" != "$TOKEN" ]] && echo 1)"
stop_hub "$SECOND_PID" "second hub stops cleanly"

# --- a TLS client that sends nothing is dropped after the handshake time-out (10 s), not before.
# The clock starts before the connection exists, so a hub that keeps its 10 s shows at least
# 10 s here; the half second spares the two clocks' granularity. A slow machine only adds time.
START=${EPOCHREALTIME/./}
if timeout 30 bash -c "exec 3<>/dev/tcp/127.0.0.1/$LAN_PORT; cat <&3 >/dev/null"; then
  ELAPSED_MS=$(((${EPOCHREALTIME/./} - START) / 1000))
  check_eq "silent client held for the 10 s handshake time ($ELAPSED_MS ms)" 1 \
    "$((ELAPSED_MS >= 9500))"
else
  fail "silent client was not disconnected"
fi

# --- stop on SIGTERM
stop_hub "$HUB_PID" "hub stops cleanly on SIGTERM"
check_contains "stop is logged" "stopping the hub" "$(cat "$WORK/hub.log")"

finish
