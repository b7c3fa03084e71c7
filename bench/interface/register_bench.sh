#!/usr/bin/env bash
# How fast the register's interface is ready, in Debian's chromium over `kelpo --headless` and a
# real hub: the time from opening the app to a usable register screen (the floor drawn for a
# signed-in person), and the time to render a menu of 500 products on the order screen. Prints
# medians and the slowest run; it never fails on a figure.
#   bench/interface/register_bench.sh [kelpo binary] [runs]
# Needs chromium, node and the peers (scripts/install-peers). Run it on a quiet machine.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
KELPO=${1:-$ROOT/build/release/src/app/kelpo}
RUNS=${2:-10}
[[ -x $KELPO ]] || KELPO=$ROOT/build/dev/src/app/kelpo
[[ -x $KELPO ]] || { echo "no kelpo binary: build one first (cmake --build --preset release)" >&2; exit 1; }
CHROMIUM=$(command -v chromium || true)
[[ -n $CHROMIUM ]] || { echo "needs Debian's chromium (scripts/install-deps)" >&2; exit 1; }
[[ -d $ROOT/.peers/node_modules/puppeteer-core ]] || { echo "needs the peers: scripts/install-peers" >&2; exit 1; }

WORK=$(mktemp -d)
APP_PID=
cleanup() {
  [[ -n $APP_PID ]] && kill -TERM "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

export XDG_CONFIG_HOME="$WORK/config"
"$KELPO" --headless --data-dir "$WORK/data" --lan-port 0 --no-announce >"$WORK/app.out" 2>"$WORK/app.err" &
APP_PID=$!
for _ in $(seq 200); do grep -q '^interface on ' "$WORK/app.out" 2>/dev/null && break; sleep 0.05; done
URL=$(sed -n 's/^interface on //p' "$WORK/app.out")
[[ -n $URL ]] || { echo "no interface address; the app's errors:" >&2; cat "$WORK/app.err" >&2; exit 1; }

echo "kelpo: $KELPO"
NODE_PATH=$ROOT/.peers/node_modules node "$(dirname "$0")/register_bench.cjs" --url "$URL" \
  --chromium "$CHROMIUM" --runs "$RUNS" --profile "$WORK/profile"
