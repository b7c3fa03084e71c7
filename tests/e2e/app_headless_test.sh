#!/usr/bin/env bash
# Black-box test of `kelpo --headless`: the interface and its command bridge on 127.0.0.1, the
# role chosen through the bridge, and commands refused to pages of another origin.
# Usage: app_headless_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: app_headless_test.sh <kelpo binary>}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

export XDG_CONFIG_HOME="$WORK/config"
OUT="$WORK/app.out"
# The update server is a closed port here: nothing leaves the machine.
KELPO_UPDATE_URL="https://127.0.0.1:1/kelpo/{{target}}/{{arch}}/{{current_version}}" \
  "$KELPO" --headless --data-dir "$DATA" --lan-port 0 --no-announce >"$OUT" 2>"$WORK/app.err" &
APP_PID=$!
HUB_PIDS+=("$APP_PID")
for _ in $(seq 200); do grep -q '^interface on ' "$OUT" 2>/dev/null && break; sleep 0.05; done
URL=$(sed -n 's/^interface on //p' "$OUT")
check_contains "prints the interface's address" "http://127.0.0.1:" "$URL"
ORIGIN=${URL%/}

call() {  # command, [arguments object], [origin]: body and status
  curl -sS -X POST -H "Origin: ${3:-$ORIGIN}" -H 'Content-Type: application/json' \
    -d "${2:-{\}}" -w ' %{http_code}' "${ORIGIN}/__bridge/$1"
}

PAGE=$(curl -sS "$URL")
check_contains "the entry page" "<title>kelpo</title>" "$PAGE"
check_contains "the splash" "Loading kelpo" "$PAGE"
check_contains "a screen's route loads the entry page" "Point of Sale" "$(curl -sS "${ORIGIN}/orders/42")"
check_contains "a script module by its type" "text/javascript" \
  "$(curl -sS -o /dev/null -w '%{content_type}' "${ORIGIN}/assets/index.js")"

check_eq "no role yet" '{"role":"unset"} 200' "$(call get_device)"
check_eq "another origin is refused an app command" '"Command get_device not allowed by ACL" 403' \
  "$(call get_device '{}' http://evil.example)"
check_eq "another origin cannot choose the role" '"Command become_hub not allowed by ACL" 403' \
  "$(call become_hub '{}' http://evil.example)"
check_eq "an unknown command" '"Command Get_device not found" 400' "$(call Get_device)"
check_eq "a reading error names the key" 1 \
  "$(call log_error '{"message":"m"}' | grep -c 'invalid args `context` for command `log_error`')"
check_eq "the page reports an error" 'null 200' \
  "$(call log_error '{"context":"orders","message":"the order could not be sent\nforged line"}')"
LOG_FILE="$XDG_STATE_HOME/kelpo/kelpo.log"
check_eq "the page's error is in the log file, on one line" 1 \
  "$(grep -c '\[error\] ui \[orders\]: the order could not be sent\\nforged line$' "$LOG_FILE")"
check_eq "and on standard output" 1 "$(grep -c 'ui \[orders\]: the order could not be sent' "$OUT")"
check_eq "the log file and its folder are the owner's alone" "600 700" \
  "$(stat -c %a "$LOG_FILE") $(stat -c %a "$XDG_STATE_HOME/kelpo")"

check_eq "become the hub" 'null 200' "$(call become_hub)"
check_eq "twice is refused" \
  '{"code":"role_already_set","message":"This device already has a role. Unpair it first."} 400' \
  "$(call become_hub)"
ENDPOINT=$(call get_hub_endpoint)
check_eq "the endpoint is the hub's loopback API" 1 \
  "$(grep -cE '^\{"url":"http://127\.0\.0\.1:[0-9]+/api/v1","token":"[0-9a-f]{64}"\} 200$' <<<"$ENDPOINT")"
API_URL=$(sed -E 's/^\{"url":"([^"]+)".*/\1/' <<<"$ENDPOINT")
check_contains "the hub answers there" '"hubId"' "$(curl -sS "$API_URL/health")"
check_eq "the role is the hub" '{"role":"hub"} 200' "$(call get_device)"
check_eq "the role record" $'{\n  "role": "hub"\n}' "$(cat "$DATA/device.json")"
check_eq "the role record is the owner's alone" 600 "$(stat -c %a "$DATA/device.json")"

check_eq "no area windows without a display" '"this host has no windows: open the page in a browser" 400' \
  "$(call open_area_window '{"stationId":"k1","title":"Grill","handoff":"h"}')"
check_eq "the page is served with its policy" 1 \
  "$(curl -sS -D - -o /dev/null "$URL" | grep -ciE "^content-security-policy: base-uri 'self'; .*script-src 'self' customprotocol: asset: .*'nonce-")"
check_contains "the updater says when its server cannot be reached" \
  '"the update server could not be reached: connecting to 127.0.0.1: Connection refused" 400' \
  "$(call 'plugin%3Aupdater%7Ccheck')"
check_eq "the app module answers the package's identity" \
  '"kelpo" 200 "0.1.4" 200 "com.kelpo.pos" 200 null 200 false 200' \
  "$(call 'plugin%3Aapp%7Cname') $(call 'plugin%3Aapp%7Cversion') $(call 'plugin%3Aapp%7Cidentifier') $(call 'plugin%3Aapp%7Cbundle_type') $(call 'plugin%3Aapp%7Csupports_multiple_windows')"
check_eq "but not to another origin" '"Command plugin:app|version not allowed by ACL" 403' \
  "$(call 'plugin%3Aapp%7Cversion' '{}' http://evil.example)"
check_eq "the opener records an address in its scope" 'null 200' \
  "$(call 'plugin%3Aopener%7Copen_url' '{"url":"https://kelpo.example/help"}')"
check_eq "the opener refuses a file" '"Not allowed to open url file:///etc/passwd" 400' \
  "$(call 'plugin%3Aopener%7Copen_url' '{"url":"file:///etc/passwd"}')"
check_eq "the firewall state cannot be read here" '{"platform":"linux","state":"unknown"} 200' \
  "$(call firewall_status)"

kill -TERM "$APP_PID"
wait "$APP_PID"
check_eq "stops on SIGTERM" 0 "$?"

# A first launch: two pages ask for the endpoint while no role is chosen, then a stop comes.
# Every waiting call ends with the boot's end and the app stops promptly.
FIRST="$WORK/first"
"$KELPO" --headless --data-dir "$FIRST" --lan-port 0 --no-announce >"$WORK/first.out" 2>&1 &
FIRST_PID=$!
HUB_PIDS+=("$FIRST_PID")
for _ in $(seq 200); do grep -q '^interface on ' "$WORK/first.out" 2>/dev/null && break; sleep 0.05; done
ORIGIN=$(sed -n 's/^interface on //p' "$WORK/first.out")
ORIGIN=${ORIGIN%/}
call get_hub_endpoint >"$WORK/wait1" &
WAIT1=$!
call get_hub_endpoint >"$WORK/wait2" &
WAIT2=$!
sleep 0.5
check_eq "the endpoint calls wait while no role is chosen" "" "$(cat "$WORK/wait1" "$WORK/wait2")"
kill -TERM "$FIRST_PID"
STOPPED=no
for _ in $(seq 40); do kill -0 "$FIRST_PID" 2>/dev/null || { STOPPED=yes; break; }; sleep 0.05; done
check_eq "a first launch with waiting endpoint calls stops within 2 s of SIGTERM" yes "$STOPPED"
[[ $STOPPED == yes ]] || kill -KILL "$FIRST_PID"
wait "$FIRST_PID"
check_eq "and stops cleanly" 0 "$?"
wait "$WAIT1" "$WAIT2"
check_eq "the stop ends both waits" \
  '"hub boot task ended unexpectedly" 400 | "hub boot task ended unexpectedly" 400' \
  "$(cat "$WORK/wait1") | $(cat "$WORK/wait2")"
finish
