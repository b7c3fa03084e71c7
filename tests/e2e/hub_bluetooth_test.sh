#!/usr/bin/env bash
# Black-box test of Bluetooth LE printing on `kelpo hub`, against BlueZ mocked by python-dbusmock
# (bluez_printers.py) on a D-Bus bus of the test's own, which DBUS_SYSTEM_BUS_ADDRESS names to
# the hub. The scan lists the printers first with their names and signal strengths; a printer
# saved with a scanned address reads online; a receipt copy and a kitchen ticket reach the
# printer's characteristic in 20-byte writes without response that add up to exactly the bytes a
# network printer receives for the same documents; a printer that vanishes mid-job fails that job
# and the next job reconnects; a device without a writable characteristic is no printer; an
# adapter that goes away fails scans and jobs; after BlueZ or the bus restarts, jobs print again
# by themselves. Without a bus, without BlueZ, without the right to
# talk to it, without an adapter or with it switched off, the hub logs why and answers
# `no_bluetooth` until it restarts.
# Usage: hub_bluetooth_test.sh <path to kelpo>
set -uo pipefail

KELPO=${1:?usage: hub_bluetooth_test.sh <kelpo binary>}
source "$(dirname "$0")/hub_lib.sh"
HERE=$(cd "$(dirname "$0")" && pwd)
# python-dbusmock is Debian's: it lives beside Debian's own interpreter.
PY=/usr/bin/python3

missing=()
command -v dbus-daemon >/dev/null || missing+=(dbus-daemon)
command -v sqlite3 >/dev/null || missing+=(sqlite3)
[[ -x $PY ]] && $PY -c 'import dbus, dbusmock' 2>/dev/null || missing+=(python3-dbusmock)
# scripts/install-deps installs them.
((${#missing[@]} == 0)) || skip_test "needs ${missing[*]}"

# --- the test's buses and its BlueZ
start_bus() {  # name [deny]: a bus of its own at $WORK/<name>.sock; sets BUS. With deny, nobody
  # may send to org.bluez on it, as on a system bus whose policy leaves this user out.
  local sock=$WORK/$1.sock deny=""
  [[ ${2:-} == deny ]] && deny='<deny send_destination="org.bluez"/>'
  cat >"$WORK/$1.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=$sock</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    $deny
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$WORK/$1.conf" --nofork 2>>"$WORK/dbus.log" &
  HUB_PIDS+=("$!")
  for _ in $(seq 1 100); do [[ -S $sock ]] && break; sleep 0.05; done
  BUS=unix:path=$sock
}
mock() { DBUS_SYSTEM_BUS_ADDRESS=$BUS $PY "$HERE/bluez_mock.py" "$@"; }
restarting() { BLUEZ_MOCK_NAME=org.bluez.Restarting mock "$@"; }  # a mock not yet holding org.bluez
start_bluez() {  # name: the mocked BlueZ on $BUS, logging its calls to $WORK/bluez-<name>.log
  DBUS_SYSTEM_BUS_ADDRESS=$BUS $PY -m dbusmock --system -t "$HERE/bluez_printers.py" \
    -l "$WORK/bluez-$1.log" >/dev/null 2>&1 &
  HUB_PIDS+=("$!")
  mock wait
}
hub_on_bus() {  # name: starts the hub with $BUS as its system bus, logging to $WORK/hub-<name>.log
  export DBUS_SYSTEM_BUS_ADDRESS=$BUS
  start_hub "$DATA" 0 "$WORK/hub-$1.log"
}

# --- the network printer that shows which bytes each document is
start_loopback_printer
PORT=$PRINTER_PORT
# One line per document; a status probe's connection brings no bytes and is left out.
received() { [[ -f $PRINTED ]] && grep -v '^$' "$PRINTED" || true; }
wait_lines() {  # count
  for _ in $(seq 1 100); do
    [[ $(received | wc -l) -ge $1 ]] && return
    sleep 0.05
  done
}
# The Bluetooth writes since the last `mock clear`: all bytes joined, the size of each write, and
# the write types used.
bt_bytes() { mock writes | awk '{printf "%s", $3}'; }
bt_sizes() { mock writes | awk '{printf "%s%d", (NR > 1 ? " " : ""), length($3) / 2}'; }
bt_types() { mock writes | awk '{print $2}' | sort -u | tr '\n' ' '; }
# "20 20 … 20 n" with 0 < n <= 20: the chunking of a job of that many bytes.
chunks_of() {  # hex text
  local size=$((${#1} / 2)) out=""
  while ((size > 20)); do out+="20 "; size=$((size - 20)); done
  echo "$out$size"
}

FFE0=0000ffe0-0000-1000-8000-00805f9b34fb
FFE1=0000ffe1-0000-1000-8000-00805f9b34fb
MAKER=6e400001-b5a3-f393-e0a9-e50e24dcca9e
MAKER_READ=6e400003-b5a3-f393-e0a9-e50e24dcca9e
PRINTER_ADDRESS=AA:BB:CC:DD:EE:01

start_bus main
MAIN_BUS_PID=${HUB_PIDS[-1]}
start_bluez main
BLUEZ_PID=${HUB_PIDS[-1]}
mock adapter hci0
mock printer hci0 "$PRINTER_ADDRESS" -71 MTP-II "$FFE0" "$FFE1" write-without-response
mock printer hci0 AA:BB:CC:DD:EE:02 -80 PT-210 "$MAKER" "$MAKER_READ" read notify
mock phone hci0 11:22:33:44:55:66 -40
hub_on_bus main
SETUP='{"restaurantName":"Casa Luz","currency":"MXN","timezone":"America/Mexico_City","locale":"es","taxInclusive":true,"taxRates":[{"name":"IVA","rateBp":1600,"isDefault":true}],"ownerName":"Ana","ownerPin":"0123"}'
check_eq "setup" 201 "$(local_call POST /setup "${JSON[@]}" -H "Idempotency-Key: setup" -d "$SETUP" | tail -c 3)"
ANA=$(sql "SELECT id FROM staff WHERE name = 'Ana'")
OWNER=$(sign_in "$ANA" 0123)

# --- the scan: likely printers first, each by signal strength, then the rest
SCAN=$(staff_call "$OWNER" GET /printers/bluetooth)
check_eq "the scan answers 200" 200 "${SCAN##* }"
check_eq "the printers first with their names and signal strengths, then the phone" \
  '[["AA:BB:CC:DD:EE:01","MTP-II",-71,true],["AA:BB:CC:DD:EE:02","PT-210",-80,true],["11:22:33:44:55:66","Pixel 7",-40,false]]' \
  "$(member "${SCAN% *}" '[[d["id"], d["name"], d["rssi"], d["likelyPrinter"]] for d in j]')"
check_contains "the hub logged the adapter it uses" "Bluetooth printers through BlueZ, adapter hci0" \
  "$(cat "$WORK/hub-main.log")"
check_contains "the scan listened for Bluetooth LE devices only" 'SetDiscoveryFilter {"Transport": "le"}' \
  "$(cat "$WORK/bluez-main.log")"

# --- saving the scanned printer, beside a network printer that prints the same documents
new_printer() {  # name, kind, address, [receipt]: prints the new printer's id
  local made
  made=$(staff_call "$OWNER" POST /printers "${JSON[@]}" -H "Idempotency-Key: printer-$1" \
    -d "{\"name\":\"$1\",\"kind\":\"$2\",\"address\":\"$3\",\"paperMm\":58,\"isReceipt\":${4:-false}}")
  member "${made% *}" 'j["id"]' | tr -d '"'
}
NET=$(new_printer Caja network "127.0.0.1:$PORT" true)
BT=$(new_printer Barra bluetooth "$PRINTER_ADDRESS")
check_eq "the scanned printer reads online, as the network printer does" \
  "[{\"id\":\"$NET\",\"online\":true},{\"id\":\"$BT\",\"online\":true}] 200" \
  "$(staff_call "$OWNER" GET /printers/status)"

# --- a receipt copy: first on the network printer, then on the Bluetooth one
sql "INSERT INTO category (id, name, color, created_at) VALUES ('c-food', 'Comida', '#000000', 1);
     INSERT INTO product (id, category_id, name, price_cents, created_at, updated_at)
       VALUES ('p-taco', 'c-food', 'Taco al pastor', 1160, 1, 1);
     INSERT INTO orders (id, number, type, status, subtotal_cents, tax_cents, total_cents,
                         paid_cents, created_at, updated_at, closed_at)
       VALUES ('o1', '7', 'takeout', 'paid', 4640, 640, 4640, 4640, 1, 1, 1766160000000);
     INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
                             subtotal_cents, discount_cents, tax_cents, sort)
       VALUES ('i1', 'o1', 'p-taco', 'Taco al pastor', 4, 1160, 4640, 0, 640, 0);"
check_eq "the copy prints on the network printer" 204 \
  "$(staff_call "$OWNER" POST /orders/o1/receipt -H "Idempotency-Key: r1" -o /dev/null | tr -d ' ')"
wait_lines 1
RECEIPT=$(received | sed -n 1p)
check_eq "the Bluetooth printer becomes the receipt printer" 200 \
  "$(staff_call "$OWNER" PUT "/printers/$BT" "${JSON[@]}" \
      -d "{\"name\":\"Barra\",\"kind\":\"bluetooth\",\"address\":\"$PRINTER_ADDRESS\",\"paperMm\":58,\"isReceipt\":true}" | tail -c 3)"
mock clear
check_eq "the copy prints on the Bluetooth printer" 204 \
  "$(staff_call "$OWNER" POST /orders/o1/receipt -H "Idempotency-Key: r2" -o /dev/null | tr -d ' ')"
check_eq "the receipt is a real document" 1b401b7410 "${RECEIPT:0:10}"
check_eq "the Bluetooth printer received exactly the network printer's receipt" "$RECEIPT" "$(bt_bytes)"
check_eq "in 20-byte writes, the last one shorter" "$(chunks_of "$RECEIPT")" "$(bt_sizes)"
check_eq "each written without response, as its characteristic asks" "command " "$(bt_types)"

# --- a kitchen ticket: the work area prints on both printers in one send
STATION=$(sql "SELECT id FROM station WHERE is_fallback = 1")
check_eq "the work area prints on both printers" 200 "$(staff_call "$OWNER" PATCH "/stations/$STATION" \
  "${JSON[@]}" -d "{\"name\":\"Cocina\",\"printerIds\":[\"$NET\",\"$BT\"]}" | tail -c 3)"
sql "INSERT INTO orders (id, number, type, status, subtotal_cents, tax_cents, total_cents,
                         paid_cents, created_at, updated_at)
       VALUES ('o2', '8', 'takeout', 'open', 2320, 320, 2320, 0, 1, 1);
     INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents,
                             subtotal_cents, discount_cents, tax_cents, sort)
       VALUES ('i2', 'o2', 'p-taco', 'Taco al pastor', 2, 1160, 2320, 0, 320, 0);"
mock clear
SENT=$(staff_call "$OWNER" POST /orders/o2/send "${JSON[@]}" -H "Idempotency-Key: s1" -d '{}')
check_eq "the order is sent" 200 "${SENT##* }"
check_eq "both tickets printed" '[]' "$(member "${SENT% *}" 'j["printErrors"]')"
wait_lines 2
TICKET=$(received | sed -n 2p)
check_contains "the ticket is headed by the work area" "$(printf 'COCINA' | xxd -p)" "$TICKET"
check_eq "the Bluetooth printer received exactly the network printer's ticket" "$TICKET" "$(bt_bytes)"
check_eq "the ticket in 20-byte writes" "$(chunks_of "$TICKET")" "$(bt_sizes)"
check_eq "the open link was used again: one connect for both jobs" 1 \
  "$(grep -c 'Connect$' "$WORK/bluez-main.log")"

# --- a printer that vanishes mid-job fails that job; the next job finds it again and reconnects
mock drop hci0 "$PRINTER_ADDRESS" 2
mock clear
LOST=$(staff_call "$OWNER" POST /orders/o1/receipt -H "Idempotency-Key: r3")
check_eq "the job fails with 503 printer_error" '503 "printer_error"' \
  "${LOST##* } $(member "${LOST% *}" 'j["error"]["code"]')"
check_eq "with the Bluetooth failure of that printer" \
  "[[\"$BT\",\"bluetooth_error\",\"Bluetooth error: Not connected\"]]" \
  "$(member "${LOST% *}" '[[e["printerId"], e["code"], e["message"]] for e in j["error"]["details"]["printErrors"]]')"
check_eq "two chunks went before it vanished" "20 20" "$(bt_sizes)"
mock printer hci0 "$PRINTER_ADDRESS" -65 MTP-II "$FFE0" "$FFE1" write-without-response
mock clear
check_eq "switched on again, the next job prints" 204 \
  "$(staff_call "$OWNER" POST /orders/o1/receipt -H "Idempotency-Key: r4" -o /dev/null | tr -d ' ')"
check_eq "the whole receipt, after a fresh connect" "$RECEIPT" "$(bt_bytes)"
check_eq "the printer was connected twice in all" 2 "$(grep -c 'Connect$' "$WORK/bluez-main.log")"

# --- a device whose only characteristic cannot be written is no printer
ROTO=$(new_printer Roto bluetooth AA:BB:CC:DD:EE:02)
NOT=$(staff_call "$OWNER" POST "/printers/$ROTO/test" -H "Idempotency-Key: t1")
check_eq "its test page answers not_a_printer" \
  "503 [[\"$ROTO\",\"not_a_printer\",\"that Bluetooth device doesn't accept print jobs\"]]" \
  "${NOT##* } $(member "${NOT% *}" '[[e["printerId"], e["code"], e["message"]] for e in j["error"]["details"]["printErrors"]]')"
check_contains "and it was let go again" "Disconnect" "$(cat "$WORK/bluez-main.log")"

# --- BlueZ restarts, then the bus itself: printing resumes by itself, the hub left running
# A restarted BlueZ comes onto the bus with its adapter and printer already exported, announcing
# none of them: only a hub that reloads when org.bluez changes owner can print again.
fresh_bluez() {  # name: a new mocked BlueZ on $BUS with the adapter and the printer
  DBUS_SYSTEM_BUS_ADDRESS=$BUS $PY -m dbusmock --system -m -l "$WORK/bluez-$1.log" \
    org.bluez.Restarting / org.bluez.Mock >/dev/null 2>&1 &
  HUB_PIDS+=("$!")
  BLUEZ_PID=$!
  restarting wait
  restarting template "$HERE/bluez_printers.py"
  restarting adapter hci0
  restarting printer hci0 "$PRINTER_ADDRESS" -66 MTP-II "$FFE0" "$FFE1" write-without-response
  restarting take-name
  mock wait
}
prints_again() {  # what, idempotency key
  mock clear
  check_eq "$1: the next job prints" 204 \
    "$(staff_call "$OWNER" POST /orders/o1/receipt -H "Idempotency-Key: $2" -o /dev/null | tr -d ' ')"
  check_eq "$1: the whole receipt reached the printer" "$RECEIPT" "$(bt_bytes)"
}
kill "$BLUEZ_PID"; wait "$BLUEZ_PID" 2>/dev/null
fresh_bluez restarted
prints_again "BlueZ restarted" r-bluez
kill "$BLUEZ_PID" "$MAIN_BUS_PID"; wait "$BLUEZ_PID" "$MAIN_BUS_PID" 2>/dev/null
rm -f "$WORK/main.sock"
start_bus main
# The hub connects again on its own; bounded only so a hub that never does fails the checks below.
for _ in $(seq 1 100); do
  grep -q "connected to the system bus again" "$WORK/hub-main.log" && break
  sleep 0.1
done
fresh_bluez rebus
prints_again "the bus restarted" r-bus
check_contains "the hub logged the lost connection" \
  "lost the connection to the system bus; connecting again" "$(cat "$WORK/hub-main.log")"

# --- the adapter goes away: scans and jobs fail with the Bluetooth error saying so
mock remove-adapter hci0
GONE=$(staff_call "$OWNER" GET /printers/bluetooth)
check_eq "a scan answers 503 bluetooth_error" \
  '503 "bluetooth_error" "Bluetooth error: the Bluetooth adapter hci0 went away"' \
  "${GONE##* } $(member "${GONE% *}" 'j["error"]["code"]') $(member "${GONE% *}" 'j["error"]["message"]')"
NOPE=$(staff_call "$OWNER" POST /orders/o1/receipt -H "Idempotency-Key: r5")
check_eq "a job fails with the same error" \
  "503 [[\"bluetooth_error\",\"Bluetooth error: the Bluetooth adapter hci0 went away\"]]" \
  "${NOPE##* } $(member "${NOPE% *}" '[[e["code"], e["message"]] for e in j["error"]["details"]["printErrors"]]')"
stop_hub

# --- no Bluetooth: each way logs why and answers no_bluetooth, and that holds until a restart
no_bluetooth() {  # what, expected log text
  hub_on_bus "$1"
  OWNER=$(sign_in "$ANA" 0123)
  local scan
  scan=$(staff_call "$OWNER" GET /printers/bluetooth)
  check_eq "$1: the scan answers 503 no_bluetooth" \
    "503 \"no_bluetooth\" \"This computer has no Bluetooth, or it's turned off\"" \
    "${scan##* } $(member "${scan% *}" 'j["error"]["code"]') $(member "${scan% *}" 'j["error"]["message"]')"
  check_contains "$1: the hub logged why" "no Bluetooth until kelpo restarts: $2" \
    "$(cat "$WORK/hub-$1.log")"
}
start_bus empty
start_bluez empty
no_bluetooth "no adapter" "BlueZ has no Bluetooth adapter"
mock adapter hci0
mock printer hci0 "$PRINTER_ADDRESS" -60 MTP-II "$FFE0" "$FFE1" write
check_eq "an adapter that appears later changes nothing" 503 \
  "$(staff_call "$OWNER" GET /printers/bluetooth -o /dev/null | tr -d ' ')"
NONE=$(staff_call "$OWNER" POST /orders/o1/receipt -H "Idempotency-Key: r6")
check_eq "a job fails with no_bluetooth" '[["no_bluetooth","this computer has no Bluetooth (or it'"'"'s turned off)"]]' \
  "$(member "${NONE% *}" '[[e["code"], e["message"]] for e in j["error"]["details"]["printErrors"]]')"
stop_hub

start_bus off
start_bluez off
mock adapter hci0
mock powered hci0 0
no_bluetooth "turned off" "the Bluetooth adapter hci0 is turned off"
stop_hub

start_bus quiet
no_bluetooth "not running" "BlueZ is not running on the system bus"
stop_hub

start_bus denied deny
start_bluez denied
no_bluetooth "denied" "this user may not talk to BlueZ on the system bus"
stop_hub

BUS=unix:path=$WORK/nowhere.sock
no_bluetooth "no bus" "the system bus cannot be reached"
stop_hub

finish
