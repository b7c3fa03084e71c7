#!/usr/bin/env bash
# Black-box test of the app's self-update against an HTTPS update server of the test's own on
# 127.0.0.1: a newer package signed with the build's key is downloaded, verified, installed over
# the program file and restarted into; a tampered package, another key, an older version, a
# package or an address over plain HTTP change nothing.
# Usage: app_update_test.sh <kelpo> <kelpo built as 0.1.5> <folder with the build's test key>
set -uo pipefail

KELPO=${1:?usage: app_update_test.sh <kelpo> <kelpo 0.1.5> <test key folder>}
NEXT=${2:?}
KEYS=${3:?}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"

SITE="$WORK/site"
RELEASES="$SITE/kelpo/actualizaciones/linux/$(uname -m)"
mkdir -p "$RELEASES" "$SITE/pkg"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$WORK/server.key" -out "$WORK/server.pem" 2>/dev/null
python3 "$(dirname "$0")/update_server.py" "$SITE" "$WORK/server.pem" "$WORK/server.key" \
  >"$WORK/server.port" &
HUB_PIDS+=("$!")
for _ in $(seq 100); do [[ -s $WORK/server.port ]] && break; sleep 0.05; done
SERVER="https://127.0.0.1:$(head -1 "$WORK/server.port")"
TEMPLATE="$SERVER/kelpo/actualizaciones/{{target}}/{{arch}}/{{current_version}}"

# The program runs from a copy of its own, which the update replaces; the debug information
# is left out to keep the packages small.
APP="$WORK/bin/kelpo"
mkdir -p "$WORK/bin"
objcopy --strip-debug "$KELPO" "$APP"
objcopy --strip-debug "$NEXT" "$SITE/pkg/kelpo-0.1.5"
ORIGINAL_SUM=$(sha256sum <"$APP")

sign() {  # file, [secret key]: the Base64 of the file's minisign signature
  rm -f "$1.minisig"
  minisign -S -s "${2:-$KEYS/test.key}" -m "$1" </dev/null >/dev/null && base64 -w0 "$1.minisig"
}
describe() {  # version, package url, signature: the release description for 0.1.4
  printf '{"version":"%s","notes":"Faster reports","pub_date":"2026-12-01T10:00:00Z","url":"%s","signature":"%s"}' \
    "$1" "$2" "$3" >"$RELEASES/0.1.4"
}

APP_PID=
start_app() {  # [update address]
  : >"$WORK/app.out"
  KELPO_UPDATE_URL=${1:-$TEMPLATE} SSL_CERT_FILE="$WORK/server.pem" XDG_CONFIG_HOME="$WORK/config" \
    "$APP" --headless --data-dir "$DATA" --lan-port 0 --no-announce >>"$WORK/app.out" \
    2>>"$WORK/app.err" &
  APP_PID=$!
  HUB_PIDS+=("$APP_PID")
  wait_for_interface 1
}
wait_for_interface() {  # how many "interface on" lines to wait for
  for _ in $(seq 600); do
    (($(grep -c '^interface on ' "$WORK/app.out" 2>/dev/null) >= $1)) && break
    sleep 0.05
  done
  ORIGIN=$(sed -n 's/^interface on //p' "$WORK/app.out" | tail -1)
  ORIGIN=${ORIGIN%/}
}
stop_app() {
  kill -TERM "$APP_PID"
  wait "$APP_PID" 2>/dev/null
}
call() {  # command, [arguments object]: body and status
  curl -sS --max-time "${3:-30}" -X POST -H "Origin: $ORIGIN" -H 'Content-Type: application/json' \
    -d "${2:-{\}}" -w ' %{http_code}' "$ORIGIN/__bridge/$1"
}
CHECK='plugin%3Aupdater%7Ccheck'
DOWNLOAD='plugin%3Aupdater%7Cdownload'
INSTALL='plugin%3Aupdater%7Cinstall'
BOTH='plugin%3Aupdater%7Cdownload_and_install'
download_until_done() {  # prints the last progress
  local progress
  for _ in $(seq 600); do
    progress=$(call "$DOWNLOAD")
    [[ $progress == *'"state":"downloading"'* ]] || break
    sleep 0.1
  done
  echo "$progress"
}

# A plain-HTTP address is refused before anything is asked.
start_app "http://127.0.0.1:1/kelpo/actualizaciones/{{target}}/{{arch}}/{{current_version}}"
check_eq "an update address over plain HTTP is refused" \
  '"the update address is not HTTPS: http://127.0.0.1:1/kelpo/actualizaciones/linux/'"$(uname -m)"'/0.1.4" 400' \
  "$(call "$CHECK")"
stop_app

start_app
check_eq "nothing offered: no update" 'null 200' "$(call "$CHECK")"
check_contains "the address names this platform and version" \
  "/kelpo/actualizaciones/linux/$(uname -m)/0.1.4" "$(cat "$SITE/requests.log")"
check_eq "download before a check is refused" '"check for an update first" 400' "$(call "$DOWNLOAD")"

describe 0.1.3 "$SERVER/pkg/kelpo-0.1.5" "$(sign "$SITE/pkg/kelpo-0.1.5")"
check_eq "an older version is no update" 'null 200' "$(call "$CHECK")"
describe 0.1.4 "$SERVER/pkg/kelpo-0.1.5" "$(sign "$SITE/pkg/kelpo-0.1.5")"
check_eq "the same version is no update" 'null 200' "$(call "$CHECK")"

describe 0.1.5 "http://127.0.0.1:1/pkg/kelpo-0.1.5" "$(sign "$SITE/pkg/kelpo-0.1.5")"
check_eq "a package over plain HTTP is refused" '"the package is not offered over HTTPS" 400' \
  "$(call "$CHECK")"

# A tampered package: signed, then changed.
printf 'a small program' >"$SITE/pkg/tampered"
SIGNATURE=$(sign "$SITE/pkg/tampered")
printf 'a small program!' >"$SITE/pkg/tampered"
describe 0.1.5 "$SERVER/pkg/tampered" "$SIGNATURE"
check_eq "a newer release is offered" \
  '{"version":"0.1.5","currentVersion":"0.1.4","notes":"Faster reports","date":"2026-12-01T10:00:00Z"} 200' \
  "$(call "$CHECK")"
check_contains "a tampered package fails its download" \
  '"state":"failed","downloaded":16,"contentLength":16,"error":"the package'"'"'s signature does not verify: signature: does not match the data"' \
  "$(download_until_done)"
check_eq "and cannot be installed" '"download the update first" 400' "$(call "$INSTALL")"
check_eq "nor in one step" '"the package'"'"'s signature does not verify: signature: does not match the data" 400' \
  "$(call "$BOTH")"

# A package signed with another key.
minisign -G -W -p "$WORK/other.pub" -s "$WORK/other.key" </dev/null >/dev/null
describe 0.1.5 "$SERVER/pkg/kelpo-0.1.5" "$(sign "$SITE/pkg/kelpo-0.1.5" "$WORK/other.key")"
call "$CHECK" >/dev/null
check_contains "a package signed with another key fails" \
  '"error":"the package'"'"'s signature does not verify: signature: made with another key"' \
  "$(download_until_done)"
check_eq "the program file is unchanged" "$ORIGINAL_SUM" "$(sha256sum <"$APP")"
check_eq "no package is left beside it" "kelpo" "$(ls -A "$WORK/bin")"

# The real thing: the newer program, signed with the build's key.
describe 0.1.5 "$SERVER/pkg/kelpo-0.1.5" "$(sign "$SITE/pkg/kelpo-0.1.5")"
printf '{"version":"0.1.6","url":"%s/pkg/none","signature":"x"}' "$SERVER" >"$RELEASES/0.1.5"
call "$CHECK" >/dev/null
check_contains "the package downloads and verifies" '"state":"downloaded"' "$(download_until_done)"
call "$INSTALL" '{}' 20 >/dev/null 2>&1
wait_for_interface 2
check_eq "the program file is the new version" "kelpo 0.1.5" "$("$APP" --version)"
check_eq "the app restarted in the same process" "$APP_PID" "$(pgrep -f "^$APP --headless" | head -1)"
check_eq "the restarted app asks as 0.1.5" \
  '{"version":"0.1.6","currentVersion":"0.1.5","notes":null,"date":null} 200' "$(call "$CHECK")"
check_eq "the new program keeps the old one's mode" "755" "$(stat -c %a "$APP")"
stop_app
check_eq "stops on SIGTERM" 0 "$?"
finish
