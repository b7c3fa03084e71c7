# Shared by the black-box tests of `kelpo hub`: a temporary work folder, checks that count
# failures, and starting and stopping real hubs. Source it after setting KELPO.
# shellcheck shell=bash

# shellcheck source=SCRIPTDIR/../skip_test.sh
source "$(dirname "${BASH_SOURCE[0]}")/../skip_test.sh"

WORK=$(mktemp -d)
DATA="$WORK/data"
# The app keeps its log file under the state folder: the test's own, never the user's.
export XDG_STATE_HOME="$WORK/state"
FAILURES=0
HUB_PIDS=()

hub_lib_cleanup() {
  # CONT after TERM: a hub a test froze (SIGSTOP) takes the TERM only once it runs again.
  for pid in "${HUB_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null; kill -CONT "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap hub_lib_cleanup EXIT
# A call the hub leaves unanswered ends the test from inside a command substitution (below).
trap 'exit 1' TERM

# Every request to a hub gives up after this many seconds, so a frozen hub fails the test at
# once with its log, instead of stalling it until CTest's timeout reports a bare "Timeout".
HUB_CALL_SECONDS=${HUB_CALL_SECONDS:-30}

# curl with the time limit. A request left unanswered (curl's exit 28) ends the whole test: it
# prints the call and the tail of the hub's log to standard error, which a command substitution
# does not capture, and stops the script itself, not only the substitution's subshell. Any other
# curl failure (a refused connection, say) is the caller's to check.
hub_curl() {
  local status=0
  curl --max-time "$HUB_CALL_SECONDS" "$@" || status=$?
  if [[ $status -eq 28 ]]; then
    {
      echo "FAIL: no answer within ${HUB_CALL_SECONDS}s: ${*: -1}"
      local log=${HUB_LOG:-$WORK/app.err}
      echo "the last lines of $log:"
      tail -n 40 "$log" 2>/dev/null
    } >&2
    kill -TERM $$
  fi
  return "$status"
}

fail() {
  echo "FAIL: $*"
  FAILURES=$((FAILURES + 1))
}
check_eq() {  # what, expected, actual
  if [[ "$2" == "$3" ]]; then echo "ok: $1"; else fail "$1: expected [$2], got [$3]"; fi
}
check_contains() {  # what, needle, haystack
  if [[ "$3" == *"$2"* ]]; then echo "ok: $1"; else fail "$1: [$2] not in [$3]"; fi
}
# The JSON text goes through standard input: one argument may hold at most 128 KiB, and the API
# document is larger than that.
json_member() {  # object text, member name: the member's value as compact JSON
  python3 -c 'import json,sys; print(json.dumps(json.loads(sys.stdin.read())[sys.argv[1]], separators=(",",":")))' "$2" <<<"$1"
}
member() {  # JSON text, then a Python expression over `j`: prints the result as compact JSON
  python3 -c 'import json,sys; j=json.loads(sys.stdin.read()); print(json.dumps(eval(sys.argv[1]), separators=(",",":")))' "$2" <<<"$1"
}
member_stdin() {  # a Python expression over `j`, the JSON text read from standard input
  python3 -c 'import json,sys; j=json.load(sys.stdin); print(json.dumps(eval(sys.argv[1]), separators=(",",":")))' "$1"
}
sql() { sqlite3 -cmd ".timeout 5000" "$DATA/kelpo.db" "$1"; }

# A JSON request body, a staff member's call with a session, and signing in with a PIN.
JSON=(-H "Content-Type: application/json")
staff_call() {  # session, method, path, curl arguments: prints "body status"
  local session=$1
  shift
  local_call "$@" -H "X-Staff-Session: $session"
}
sign_in() {  # staff id, PIN: prints the session token
  local answer
  answer=$(local_call POST /sessions "${JSON[@]}" -d "{\"staffId\":\"$1\",\"pin\":\"$2\"}")
  member "${answer% *}" 'j["token"]' | tr -d '"'
}

# Starts a hub and waits until it has logged both listeners. Sets HUB_PID, HUB_LOG, LOCAL
# (loopback host:port), LAN_PORT (empty when the network listener is off), TOKEN (the local
# token), API (loopback base URL), LAN (network base URL) and PINNED (curl trusting only the
# hub's certificate, by the name kelpo-hub).
start_hub() {  # [data dir] [lan port] [log file]
  local dir=${1:-$DATA} port=${2:-0}
  HUB_LOG=${3:-$WORK/hub.log}
  # --no-announce: test hubs stay off DNS-SD on the machine's real network. HUB_PROGRAM, when
  # set, is the kelpo-hub program, run in place of `kelpo hub` with the same options.
  if [[ -n ${HUB_PROGRAM:-} ]]; then
    "$HUB_PROGRAM" --data-dir "$dir" --lan-port "$port" --no-announce >"$HUB_LOG" 2>&1 &
  else
    "$KELPO" hub --data-dir "$dir" --lan-port "$port" --no-announce >"$HUB_LOG" 2>&1 &
  fi
  HUB_PID=$!
  HUB_PIDS+=("$HUB_PID")
  # "API on" comes first; the network line ("paired devices connect on" or "LAN listener
  # off") follows, so wait for the second one.
  for _ in $(seq 1 300); do
    grep -qE "paired devices connect on|LAN listener off" "$HUB_LOG" && break
    kill -0 "$HUB_PID" 2>/dev/null || break
    sleep 0.1
  done
  LOCAL=$(grep -o 'API on http://127\.0\.0\.1:[0-9]*/api/v1' "$HUB_LOG" | grep -o '127\.0\.0\.1:[0-9]*')
  LAN_PORT=$(grep -o 'paired devices connect on 0\.0\.0\.0:[0-9]*' "$HUB_LOG" | grep -o '[0-9]*$')
  [[ -n "$LOCAL" ]] || { echo "FAIL: hub did not start; its log:"; cat "$HUB_LOG"; exit 1; }
  TOKEN=$(cat "$dir/local-token")
  API="http://$LOCAL/api/v1"
  LAN="https://kelpo-hub:$LAN_PORT/api/v1"
  PINNED=(hub_curl -sS --cacert "$dir/hub-cert.pem" --resolve "kelpo-hub:$LAN_PORT:127.0.0.1")
}

# Starts the app without a window (`kelpo --headless`), which serves the interface and its
# command bridge on 127.0.0.1, and waits for its address. Sets APP_PID and URL; the app's output
# and its log are in $WORK/app.out (its log also in $XDG_STATE_HOME/kelpo/kelpo.log), what
# its libraries print in $WORK/app.err.
start_app() {
  export XDG_CONFIG_HOME="$WORK/config"
  "$KELPO" --headless --data-dir "$DATA" --lan-port 0 --no-announce >"$WORK/app.out" 2>"$WORK/app.err" &
  APP_PID=$!
  HUB_PIDS+=("$APP_PID")
  for _ in $(seq 200); do grep -q '^interface on ' "$WORK/app.out" 2>/dev/null && break; sleep 0.05; done
  URL=$(sed -n 's/^interface on //p' "$WORK/app.out")
  [[ -n $URL ]] || { echo "FAIL: no interface address; the app's errors:"; cat "$WORK/app.err"; exit 1; }
}

# Starts a second app, a table's tablet: the same app in its own data and key folders, without a
# role yet, with any further arguments given. Sets TABLET_PID and TABLET_URL (its page); it is
# stopped with the hubs or by stop_apps.
start_tablet_app() {  # [app arguments...]
  TABLET_OUT="$WORK/tablet.out"
  XDG_CONFIG_HOME="$WORK/tablet-config" "$KELPO" --headless --data-dir "$WORK/tablet" --lan-port 0 --no-announce \
    "$@" >"$TABLET_OUT" 2>"$WORK/tablet.err" &
  TABLET_PID=$!
  HUB_PIDS+=("$TABLET_PID")
  for _ in $(seq 200); do grep -q '^interface on ' "$TABLET_OUT" 2>/dev/null && break; sleep 0.05; done
  TABLET_URL=$(sed -n 's/^interface on //p' "$TABLET_OUT")
  [[ -n $TABLET_URL ]] || { echo "FAIL: no tablet interface; its errors:"; cat "$WORK/tablet.err"; exit 1; }
}

# Starts the two apps of a register-and-tablet road: the first (start_app), the table's tablet
# (start_tablet_app, given any further arguments) and the loopback printer, and empties the
# artifacts folder for the road's screenshots.
start_register_and_tablet() {  # [tablet app arguments...]
  start_app
  start_tablet_app "$@"
  start_loopback_printer
  rm -rf "$ARTIFACTS"
  mkdir -p "$ARTIFACTS"
}

# Stops the tablet and the first app, checking that each stops cleanly on SIGTERM; what an app
# said on its way out explains a failed stop. Only the printer is left for the exit clean-up.
stop_apps() {
  local pid status
  for pid in "$TABLET_PID" "$APP_PID"; do
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    check_eq "the app stops on SIGTERM" 0 "$status"
    if ((status != 0)); then
      if [[ $pid == "$TABLET_PID" ]]; then tail -n 60 "$WORK/tablet.err"; else tail -n 60 "$WORK/app.err"; fi
    fi
  done
  HUB_PIDS=("$PRINTER_PID")
}

# Starts the loopback printer: a raw TCP listener on 127.0.0.1 that keeps every job it is sent,
# one hex line per connection, in $WORK/printed.hex. Sets PRINTED (that file), PRINTER_PID and
# PRINTER_PORT; it is stopped with the hubs.
start_loopback_printer() {
  PRINTED="$WORK/printed.hex"
  coproc PRINTER { exec python3 "$(dirname "${BASH_SOURCE[0]}")/loopback_printer.py" "$PRINTED"; }
  HUB_PIDS+=("$PRINTER_PID")
  read -r PRINTER_PORT <&"${PRINTER[0]}"
}

# A 16 MiB tmpfs at DISK ($WORK/disk), mounted in the mount namespace the test runs in, so that
# nothing stays mounted after it; the hubs are killed and the disk unmounted when the test ends.
mount_small_disk() {
  DISK="$WORK/disk"
  mkdir -p "$DISK"
  mount -t tmpfs -o size=16m,mode=0700 tmpfs "$DISK" || skip_test "cannot mount a tmpfs"
  trap 'for pid in "${HUB_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null; done; wait 2>/dev/null; umount "$DISK"; rm -rf "$WORK"' EXIT
}

# A network printer "Line" at 127.0.0.1:PORT, made by SESSION, that the fallback work area prints
# on: sets PRINTER_ID and STATION.
add_line_printer() {  # session, port
  local made
  made=$(staff_call "$1" POST /printers "${JSON[@]}" -H "Idempotency-Key: p1" \
    -d "{\"name\":\"Line\",\"kind\":\"network\",\"address\":\"127.0.0.1:$2\",\"paperMm\":80}")
  check_eq "printer created" 201 "${made##* }"
  PRINTER_ID=$(member "${made% *}" 'j["id"]' | tr -d '"')
  STATION=$(sql "SELECT id FROM station WHERE is_fallback = 1")
  check_eq "the work area prints on it" 200 "$(staff_call "$1" PATCH "/stations/$STATION" \
    "${JSON[@]}" -d "{\"name\":\"Hot line\",\"printerIds\":[\"$PRINTER_ID\"]}" | tail -c 3)"
}

# Stops the test when the last hub logged no network listener (the port was taken, say).
require_lan() {
  [[ -n "$LAN_PORT" ]] || { echo "FAIL: no network listener logged; the hub's log:"; cat "$HUB_LOG"; exit 1; }
}

# Stops a hub (by default the last start_hub's) and checks that it stopped cleanly. The pid is
# then forgotten, so the exit clean-up never signals a pid the system may have reused.
stop_hub() {  # [pid] [what the check is called]
  local pid=${1:-$HUB_PID} what=${2:-hub stops cleanly} kept=() other tenths=0
  kill -TERM "$pid"
  # A hub that does not stop fails the check within a bound, with its log, instead of hanging.
  while kill -0 "$pid" 2>/dev/null && ((tenths < HUB_CALL_SECONDS * 10)); do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the last lines of ${HUB_LOG:-$WORK/app.err}:" >&2
    tail -n 40 "${HUB_LOG:-$WORK/app.err}" >&2
    kill -KILL "$pid"
  fi
  wait "$pid"
  check_eq "$what" 0 "$?"
  for other in "${HUB_PIDS[@]}"; do [[ $other == "$pid" ]] || kept+=("$other"); done
  HUB_PIDS=("${kept[@]}")
}

# A loopback request with the local token: method, path, then curl arguments; prints "body status".
local_call() {
  local method=$1 path=$2
  shift 2
  hub_curl -sS -X "$method" -H "Authorization: Bearer $TOKEN" -w ' %{http_code}' "$@" "$API$path"
}

# Sets PROTECTED to the first of the given API paths that answers 401 without a token (empty
# when none does): each build serves a different set of routes, and the guard is the same on all.
find_protected() {  # path...
  PROTECTED=""
  local path
  for path in "$@"; do
    if [[ $(hub_curl -sS -o /dev/null -w '%{http_code}' "$API$path") == 401 ]]; then
      PROTECTED=$path
      return
    fi
  done
}

# Ends the test: a summary line, and a failing exit when any check failed.
finish() {
  echo "$FAILURES failed"
  [[ $FAILURES -eq 0 ]]
  exit
}

# The arguments of a browser road (<kelpo> <node_modules with puppeteer-core> <artifacts dir>)
# into KELPO, NODE_MODULES, ARTIFACTS and CHROMIUM; skips the test (77) where chromium, node,
# sqlite3, python3 or the puppeteer-core package is missing (fails under CI).
browser_road_args() {
  local usage
  usage="usage: $(basename "$0") <kelpo binary> <node_modules> <artifacts dir>"
  KELPO=${1:?$usage}
  NODE_MODULES=${2:?$usage}
  ARTIFACTS=${3:?$usage}
  CHROMIUM=$(command -v chromium || true)
  [[ -n $CHROMIUM ]] && command -v node >/dev/null && command -v sqlite3 >/dev/null &&
    command -v python3 >/dev/null && [[ -d $NODE_MODULES/puppeteer-core ]] ||
    skip_test "needs chromium, node, sqlite3, python3 and the puppeteer-core package"
}
