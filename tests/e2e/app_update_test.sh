#!/usr/bin/env bash
# Black-box test of the app's self-update against an HTTPS update server of the test's own on
# 127.0.0.1: a newer package signed with the build's key is downloaded, verified, installed over
# the program file and restarted into; a tampered package, another key, an older version, a
# signature that names another version, file or platform or none or a field twice, a legacy or
# malformed signature, a package announced too large, a package or an address over plain HTTP
# change nothing; a signed package of another architecture that does not start here, or one that
# answers its version but fails at its start, is not installed and the old program runs on, and
# nothing a trial starts outlives it, not even a daemon; one that passes its trials but fails at
# its real start has the old program put back and started; a download never writes through a
# link planted at its name; a second update while one runs is refused, and a stop during a
# download ends it and removes its file.
# The packages are small launchers of the program built as 0.1.5, signed as releases are, so a
# download is a few hundred bytes. Waits follow progress: they give up only when nothing has
# moved for a long while, never on a total time.
# Usage: app_update_test.sh <kelpo> <kelpo built as 0.1.5> <folder with the build's test key>
set -uo pipefail

KELPO=${1:?usage: app_update_test.sh <kelpo> <kelpo 0.1.5> <test key folder>}
NEXT=${2:?}
KEYS=${3:?}
# shellcheck source=SCRIPTDIR/hub_lib.sh
source "$(dirname "$0")/hub_lib.sh"
SIGN_RELEASE="$(cd "$(dirname "$0")/../../scripts" && pwd)/sign-release"

SITE="$WORK/site"
RELEASES="$SITE/kelpo/actualizaciones/linux/$(uname -m)"
mkdir -p "$RELEASES" "$SITE/pkg"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$WORK/server.key" -out "$WORK/server.pem" 2>/dev/null
python3 "$(dirname "$0")/update_server.py" "$SITE" "$WORK/server.pem" "$WORK/server.key" \
  >"$WORK/server.port" &
SERVER_PID=$!
HUB_PIDS+=("$SERVER_PID")
while [[ ! -s $WORK/server.port ]] && kill -0 "$SERVER_PID" 2>/dev/null; do sleep 0.05; done
SERVER="https://127.0.0.1:$(head -1 "$WORK/server.port")"
TEMPLATE="$SERVER/kelpo/actualizaciones/{{target}}/{{arch}}/{{current_version}}"

# The program runs from a copy of its own, which the update replaces.
APP="$WORK/bin/kelpo"
mkdir -p "$WORK/bin"
cp "$KELPO" "$APP"
ORIGINAL_SUM=$(sha256sum <"$APP")
launcher() {  # file: a new version, the program built as 0.1.5 started under the caller's name
  printf '#!/bin/bash\nexec -a "$0" %q "$@"\n' "$NEXT" >"$1"
  chmod 755 "$1"
}
for version in 0.1.3 0.1.5 0.1.6; do launcher "$SITE/pkg/kelpo-$version"; done
cp "$SITE/pkg/kelpo-0.1.5" "$SITE/pkg/kelpo-next"

ARCH=$(uname -m)
sign() {  # file, version, [secret key], [arch]: the Base64 of its signature, as releases are
  # signed, for this machine's platform unless another architecture is named
  "$SIGN_RELEASE" "$1" "$2" linux "${4:-$ARCH}" "${3:-$KEYS/test.key}" </dev/null
}
sign_with_comment() {  # file, trusted comment: the same with a comment of the caller's
  rm -f "$1.minisig"
  minisign -S -s "$KEYS/test.key" -m "$1" -t "$2" </dev/null >/dev/null && base64 -w0 "$1.minisig"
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
wait_for_interface() {  # how many "interface on" lines to wait for, while the app runs
  # A slow machine only makes this longer; the bound stands for a start that hangs.
  local until=$((SECONDS + 300))
  while ((SECONDS < until)) && kill -0 "$APP_PID" 2>/dev/null; do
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
call() {  # command, [arguments object], [most seconds]: body and status
  curl -sS --max-time "${3:-300}" -X POST -H "Origin: $ORIGIN" -H 'Content-Type: application/json' \
    -d "${2:-{\}}" -w ' %{http_code}' "$ORIGIN/__bridge/$1"
}
CHECK='plugin%3Aupdater%7Ccheck'
DOWNLOAD='plugin%3Aupdater%7Cdownload'
INSTALL='plugin%3Aupdater%7Cinstall'
BOTH='plugin%3Aupdater%7Cdownload_and_install'
downloaded_of() { sed -n 's/.*"downloaded":\([0-9]*\).*/\1/p' <<<"$1"; }
download_until() {  # a test of the progress: follows the download until the test holds, the
  # download ends, or no byte has arrived for a minute; prints the last progress
  local progress last=-1 moved=$SECONDS
  while :; do
    progress=$(call "$DOWNLOAD")
    [[ $progress == *'"state":"downloading"'* ]] || break
    "$1" "$progress" && break
    if [[ $(downloaded_of "$progress") != "$last" ]]; then
      last=$(downloaded_of "$progress")
      moved=$SECONDS
    fi
    ((SECONDS - moved < 60)) || break
    sleep 0.1
  done
  echo "$progress"
}
never() { false; }
download_until_done() { download_until never; }
refused() { printf '"the package'"'"'s signature is refused: %s" 400' "$1"; }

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

describe 0.1.3 "$SERVER/pkg/kelpo-0.1.3" "$(sign "$SITE/pkg/kelpo-0.1.3" 0.1.3)"
check_eq "an older version is no update" 'null 200' "$(call "$CHECK")"
describe 0.1.4 "$SERVER/pkg/kelpo-0.1.5" "$(sign "$SITE/pkg/kelpo-0.1.5" 0.1.4)"
check_eq "the same version is no update" 'null 200' "$(call "$CHECK")"

describe 0.1.5 "http://127.0.0.1:1/pkg/kelpo-0.1.5" "$(sign "$SITE/pkg/kelpo-0.1.5" 0.1.5)"
check_eq "a package over plain HTTP is refused" '"the package is not offered over HTTPS" 400' \
  "$(call "$CHECK")"

# The signature, not the description, says what the package is: each of these is refused at
# the check, before the package is asked for.
T=$'\t'
minisign -S -l -s "$KEYS/test.key" -m "$SITE/pkg/kelpo-0.1.5" -x "$WORK/legacy.minisig" \
  </dev/null >/dev/null
CUT=$(sign "$SITE/pkg/kelpo-0.1.5" 0.1.5 | base64 -d | sed '2s/....$//' | base64 -w0)
OTHER_ARCH=aarch64
[[ $ARCH == aarch64 ]] && OTHER_ARCH=x86_64
while IFS='|' read -r what url signature answer; do
  describe 0.1.5 "$url" "$signature"
  check_eq "$what" "$answer" "$(call "$CHECK")"
done <<CASES
a comment naming an older version|$SERVER/pkg/kelpo-0.1.5|$(sign_with_comment "$SITE/pkg/kelpo-0.1.5" "timestamp:1${T}file:kelpo-0.1.5${T}version:0.1.3")|$(refused "the package is signed as version 0.1.3, not 0.1.5")
an older release offered as a newer one|$SERVER/pkg/kelpo-0.1.3|$(sign "$SITE/pkg/kelpo-0.1.3" 0.1.3)|$(refused "the package is signed as version 0.1.3, not 0.1.5")
a comment naming another file|$SERVER/pkg/kelpo-next|$(sign "$SITE/pkg/kelpo-0.1.5" 0.1.5)|$(refused "the package is signed as file kelpo-0.1.5, not kelpo-next")
a package signed for another architecture|$SERVER/pkg/kelpo-0.1.5|$(sign "$SITE/pkg/kelpo-0.1.5" 0.1.5 "$KEYS/test.key" "$OTHER_ARCH")|$(refused "the package is signed for linux/$OTHER_ARCH, not linux/$ARCH")
a comment naming the version twice|$SERVER/pkg/kelpo-0.1.5|$(sign_with_comment "$SITE/pkg/kelpo-0.1.5" "timestamp:1${T}file:kelpo-0.1.5${T}version:0.1.3${T}target:linux${T}arch:$ARCH${T}version:0.1.5")|$(refused "the package's signature names the field version twice")
a comment without the platform|$SERVER/pkg/kelpo-0.1.5|$(sign_with_comment "$SITE/pkg/kelpo-0.1.5" "timestamp:1${T}file:kelpo-0.1.5${T}version:0.1.5")|$(refused "the package's signature names no target or architecture")
a comment without a version (minisign's default)|$SERVER/pkg/kelpo-0.1.5|$(sign_with_comment "$SITE/pkg/kelpo-0.1.5" "timestamp:1${T}file:kelpo-0.1.5${T}hashed")|$(refused "the package's signature names no version")
a legacy signature of the whole file|$SERVER/pkg/kelpo-0.1.5|$(base64 -w0 "$WORK/legacy.minisig")|$(refused 'signature: not prehashed (only \"ED\" signatures are accepted)')
a signature that is not Base64|$SERVER/pkg/kelpo-0.1.5|%%%|$(refused "signature: not Base64")
a cut signature line|$SERVER/pkg/kelpo-0.1.5|$CUT|$(refused "signature: malformed signature line")
CASES
check_eq "no refused package was asked for" "" "$(grep '^/pkg/' "$SITE/requests.log")"

# A package announced larger than the bound is refused before its body is taken.
describe 0.1.5 "$SERVER/huge/kelpo-0.1.5" "$(sign "$SITE/pkg/kelpo-0.1.5" 0.1.5)"
call "$CHECK" >/dev/null
check_contains "a package announced as 1 TiB is refused" \
  '"state":"failed","downloaded":0,"contentLength":1099511627776,"error":"the package is too large: 1099511627776 bytes (at most 536870912)"' \
  "$(download_until_done)"

# A tampered package: signed, then changed.
printf 'a small program' >"$SITE/pkg/tampered"
SIGNATURE=$(sign "$SITE/pkg/tampered" 0.1.5)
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

# A hard link or a symbolic link planted at the download's name to an outside file: the download
# makes a file of its own there instead of writing through it, and the outside file is unchanged.
printf 'outside\n' >"$WORK/outside"
chmod 644 "$WORK/outside"
OUTSIDE_SUM=$(sha256sum <"$WORK/outside")
for link in hard symbolic; do
  if [[ $link == hard ]]; then
    ln "$WORK/outside" "$WORK/bin/.kelpo.update"
  else
    ln -s "$WORK/outside" "$WORK/bin/.kelpo.update"
  fi
  call "$CHECK" >/dev/null
  check_contains "a download over a planted $link link makes a file of its own (then fails its check)" \
    '"state":"failed","downloaded":16,"contentLength":16' "$(download_until_done)"
  check_eq "the file outside a planted $link link is unchanged" "$OUTSIDE_SUM 644 1" \
    "$(sha256sum <"$WORK/outside") $(stat -c '%a %h' "$WORK/outside")"
  check_eq "nothing is left at the download's name after a $link link" "kelpo" "$(ls -A "$WORK/bin")"
done

# A package signed with another key.
minisign -G -W -p "$WORK/other.pub" -s "$WORK/other.key" </dev/null >/dev/null
describe 0.1.5 "$SERVER/pkg/kelpo-0.1.5" "$(sign "$SITE/pkg/kelpo-0.1.5" 0.1.5 "$WORK/other.key")"
check_eq "a package signed with another key is refused at the check" \
  "$(refused "signature: made with another key")" "$(call "$CHECK")"

# One update at a time, and a stop during a download: the package drips for the better part
# of an hour, so only a stop that drops the download ends the app here.
describe 0.1.5 "$SERVER/drip/kelpo-0.1.5" "$(sign "$SITE/pkg/kelpo-0.1.5" 0.1.5)"
call "$CHECK" >/dev/null
call "$BOTH" >"$WORK/first.out" &
FIRST=$!
# Following the progress asks for a download, which starts one of its own when none runs: so it
# waits until the first update has begun its file (or its call has ended).
while kill -0 "$FIRST" 2>/dev/null && [[ ! -e "$WORK/bin/.kelpo.update" ]]; do sleep 0.05; done
started() { (($(downloaded_of "$1") > 0)); }
check_contains "the dripping package downloads" '"state":"downloading"' "$(download_until started)"
check_eq "a second update while one runs is refused" '"an update is already running" 400' \
  "$(call "$BOTH")"
check_eq "so is an install" '"an update is already running" 400' "$(call "$INSTALL")"
check_eq "the download's file is beside the program" ".kelpo.update" \
  "$(ls -A "$WORK/bin" | grep -v '^kelpo$')"
STOP_AT=$SECONDS
kill -TERM "$APP_PID"
for _ in $(seq 1200); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.05; done
check_eq "a stop during a download ends the app" "stopped" \
  "$(kill -0 "$APP_PID" 2>/dev/null && echo running || echo stopped)"
echo "info: the app stopped about $((SECONDS - STOP_AT)) s after SIGTERM"
wait "$APP_PID" 2>/dev/null
wait "$FIRST"
check_eq "the waiting update is told" '"the app is stopping" 400' "$(cat "$WORK/first.out")"
check_eq "the program file is unchanged" "$ORIGINAL_SUM" "$(sha256sum <"$APP")"
check_eq "no package is left beside it" "kelpo" "$(ls -A "$WORK/bin")"
start_app

# Another processor's program signed as this platform's (a release mislabelled): it downloads
# and verifies, but it does not start here, so the install refuses it and the program stays. It
# is this machine's own small program marked as built for the other architecture (e_machine).
mkdir -p "$SITE/foreign"
cp /bin/true "$SITE/foreign/kelpo-0.1.5"
if [[ $OTHER_ARCH == aarch64 ]]; then MACHINE='\xb7\x00'; else MACHINE='\x3e\x00'; fi
printf "$MACHINE" | dd of="$SITE/foreign/kelpo-0.1.5" bs=1 seek=18 conv=notrunc status=none
describe 0.1.5 "$SERVER/foreign/kelpo-0.1.5" "$(sign "$SITE/foreign/kelpo-0.1.5" 0.1.5)"
call "$CHECK" >/dev/null
check_contains "another architecture's package downloads and verifies" '"state":"downloaded"' \
  "$(download_until_done)"
check_eq "its install is refused: it does not start here" \
  '"the update could not be installed: the new program does not start: Exec format error" 400' \
  "$(call "$INSTALL" '{}' 60)"
check_eq "the program file is unchanged" "$ORIGINAL_SUM" "$(sha256sum <"$APP")"
check_eq "nothing is left beside it" "kelpo" "$(ls -A "$WORK/bin")"
check_eq "the app did not restart" 1 "$(grep -c '^interface on ' "$WORK/app.out")"
check_eq "and still answers as 0.1.4" \
  '{"version":"0.1.5","currentVersion":"0.1.4","notes":"Faster reports","date":"2026-12-01T10:00:00Z"} 200' \
  "$(call "$CHECK")"

# A package that answers --version as the signed version but fails when started as the app is,
# leaving a process behind that holds its output and a daemon in a session of its own whose
# starter has already ended: its trial start refuses it at once, the old program stays and keeps
# running, and nothing it started lives on.
mkdir -p "$SITE/broken"
DAEMONS="$WORK/daemons"
printf '#!/bin/bash\nsleep 600 &\necho $! >>%q\nsetsid -w sh -c %q </dev/null >/dev/null 2>&1\n[[ $1 == --version ]] && exec %q --version\nexit 3\n' \
  "$WORK/left-behind" "sleep 600 & echo \$! >>$DAEMONS" "$NEXT" >"$SITE/broken/kelpo-0.1.5"
describe 0.1.5 "$SERVER/broken/kelpo-0.1.5" "$(sign "$SITE/broken/kelpo-0.1.5" 0.1.5)"
call "$CHECK" >/dev/null
check_contains "a package that fails at its start downloads and verifies" '"state":"downloaded"' \
  "$(download_until_done)"
check_eq "its install is refused: it does not start as the app does" \
  '"the update could not be installed: the new program does not start with this app'"'"'s settings: it exited with status 3" 400' \
  "$(call "$INSTALL" '{}' 60)"
check_eq "the program file is unchanged" "$ORIGINAL_SUM" "$(sha256sum <"$APP")"
check_eq "nothing is left beside it" "kelpo" "$(ls -A "$WORK/bin")"
check_eq "the old program runs on" "running" "$(kill -0 "$APP_PID" 2>/dev/null && echo running)"
check_eq "the app did not restart" 1 "$(grep -c '^interface on ' "$WORK/app.out")"
check_eq "and still answers as 0.1.4" \
  '{"version":"0.1.5","currentVersion":"0.1.4","notes":"Faster reports","date":"2026-12-01T10:00:00Z"} 200' \
  "$(call "$CHECK")"
check_eq "both trials were run" 2 "$(wc -l <"$WORK/left-behind")"
ended() {  # pid: "ended" once it is gone or a zombie, else its state
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)
  if [[ -z $state || $state == Z ]]; then echo ended; else echo "$state"; fi
}
check_eq "both trials started a daemon" 2 "$(wc -l <"$DAEMONS")"
while read -r pid; do
  check_eq "what a trial left behind ($pid) is ended" "ended" "$(ended "$pid")"
done < <(cat "$WORK/left-behind" "$DAEMONS")

# A package that passes both trials but fails at its real start (it exits 3 unless asked for its
# version or a trial start): the app restarts into it, it ends, and the watch over its first
# start puts the previous program back and starts it with the app's own arguments.
mkdir -p "$SITE/fails-at-start"
printf '#!/bin/bash\ncase $1 in --version|--trial-start) exec %q "$@" ;; esac\nexit 3\n' "$NEXT" \
  >"$SITE/fails-at-start/kelpo-0.1.5"
describe 0.1.5 "$SERVER/fails-at-start/kelpo-0.1.5" \
  "$(sign "$SITE/fails-at-start/kelpo-0.1.5" 0.1.5)"
call "$CHECK" >/dev/null
check_contains "a package that fails at its real start downloads and verifies" \
  '"state":"downloaded"' "$(download_until_done)"
call "$INSTALL" '{}' 60 >/dev/null 2>&1
wait "$APP_PID" 2>/dev/null
check_eq "the app restarted into it, which ended" "ended" "$(ended "$APP_PID")"
wait_for_interface 2
check_contains "the watch tells why it put the previous program back" \
  "update: the new program ended before it had started: the previous program is put back and started" \
  "$(cat "$WORK/app.out")"
check_eq "the program file is the previous program again" "$ORIGINAL_SUM" "$(sha256sum <"$APP")"
check_eq "nothing is left beside it" "kelpo" "$(ls -A "$WORK/bin")"
APP_PID=$(pgrep -f "^$APP --headless" | head -1)
HUB_PIDS+=("$APP_PID")
check_eq "the previous program runs again" "running" \
  "$([[ -n $APP_PID ]] && kill -0 "$APP_PID" 2>/dev/null && echo running)"
check_eq "and answers as 0.1.4" \
  '{"version":"0.1.5","currentVersion":"0.1.4","notes":"Faster reports","date":"2026-12-01T10:00:00Z"} 200' \
  "$(call "$CHECK")"
# It is no child of this shell: the next start waits for its end (the data folder is its until
# then).
kill -TERM "$APP_PID"
for _ in $(seq 1200); do [[ $(ended "$APP_PID") == ended ]] && break; sleep 0.05; done
check_eq "the previous program stops on SIGTERM" "ended" "$(ended "$APP_PID")"
start_app

# The real thing: the newer program, signed with the build's key.
describe 0.1.5 "$SERVER/pkg/kelpo-0.1.5" "$(sign "$SITE/pkg/kelpo-0.1.5" 0.1.5)"
printf '{"version":"0.1.6","url":"%s/pkg/kelpo-0.1.6","signature":"%s"}' "$SERVER" \
  "$(sign "$SITE/pkg/kelpo-0.1.6" 0.1.6)" >"$RELEASES/0.1.5"
call "$CHECK" >/dev/null
check_contains "the package downloads and verifies" '"state":"downloaded"' "$(download_until_done)"
call "$INSTALL" '{}' 60 >/dev/null 2>&1
wait_for_interface 2
check_eq "the program file is the package" "$(sha256sum <"$SITE/pkg/kelpo-0.1.5")" \
  "$(sha256sum <"$APP")"
check_eq "the program file is the new version" "kelpo 0.1.5" "$("$APP" --version)"
check_eq "the app restarted in the same process" "$APP_PID" "$(pgrep -f "^$APP --headless" | head -1)"
check_eq "the restarted app asks as 0.1.5" \
  '{"version":"0.1.6","currentVersion":"0.1.5","notes":null,"date":null} 200' "$(call "$CHECK")"
check_eq "the new program keeps the old one's mode" "755" "$(stat -c %a "$APP")"
# The old program is kept beside it until the new one has told the watch over its first start
# that it serves: the watch then removes it.
for _ in $(seq 6000); do [[ -e $WORK/bin/.kelpo.previous ]] || break; sleep 0.05; done
check_eq "the old program is removed once the new one has started" "kelpo" "$(ls -A "$WORK/bin")"
check_contains "the watch tells so" \
  "update: the new program has started: the previous program is removed" "$(cat "$WORK/app.out")"
stop_app
check_eq "stops on SIGTERM" 0 "$?"

# The watch over a first start, as the app starts it, over a stand-in for the new program (a
# process that runs the watch and then becomes a sleep) with a short bound: silence past the
# bound and a failure it reports each have it ended and the previous program put back and
# started with the app's arguments; a start it reports keeps it and removes the previous one.
WATCHED="$WORK/watched/kelpo"
mkdir -p "$WORK/watched"
mkfifo "$WORK/report"
while IFS='|' read -r what report line; do
  printf 'the new program\n' >"$WATCHED"
  printf '#!/bin/bash\necho "$@" >%q\n' "$WORK/watched/started" >"$WORK/watched/.kelpo.previous"
  chmod 755 "$WATCHED" "$WORK/watched/.kelpo.previous"
  PREVIOUS_SUM=$(sha256sum <"$WORK/watched/.kelpo.previous")
  rm -f "$WORK/watched/started"
  : >"$WORK/watch.out"
  bash -c '"$1" update-watch --app $$ --program "$2" --bound-ms 3000 -- --data-dir "$3" 3<>"$4"
    exec sleep 600' _ "$KELPO" "$WATCHED" "$DATA" "$WORK/report" >>"$WORK/watch.out" 2>&1 &
  STANDIN=$!
  HUB_PIDS+=("$STANDIN")
  [[ -n $report ]] && printf '%s\n' "$report" >"$WORK/report"
  for _ in $(seq 6000); do grep -q "^.*update: " "$WORK/watch.out" && break; sleep 0.05; done
  check_contains "$what: the watch tells" "update: $line" "$(cat "$WORK/watch.out")"
  if [[ $report == started ]]; then
    check_eq "$what: the new program is kept" "the new program" "$(cat "$WATCHED")"
    check_eq "$what: and runs on" "running" "$(kill -0 "$STANDIN" 2>/dev/null && echo running)"
    check_eq "$what: the previous program is removed" "kelpo" "$(ls -A "$WORK/watched")"
    kill "$STANDIN"
  else
    for _ in $(seq 6000); do [[ -s $WORK/watched/started ]] && break; sleep 0.05; done
    check_eq "$what: the previous program is back" "$PREVIOUS_SUM" "$(sha256sum <"$WATCHED")"
    check_eq "$what: and started with the app's arguments" "--data-dir $DATA" \
      "$(cat "$WORK/watched/started")"
    check_eq "$what: the new program is ended" "ended" "$(ended "$STANDIN")"
  fi
  wait "$STANDIN" 2>/dev/null
done <<CASES
a new program that stays silent||the new program did not tell it had started within 3 s: the previous program is put back and started
a new program whose boot failed|failed the hub did not start|the new program could not start: the hub did not start: the previous program is put back and started
a new program that started|started|the new program has started: the previous program is removed
CASES
finish
