#!/usr/bin/env python3
"""Load on a running hub while its data folder goes away, then comes back or not.

Writers add categories (each with a key of its own), readers read the menu, one poller asks
/health and one asks for backups, all on loopback with the local token and a staff session.
After `--before` writes were answered 201 the data folder is moved aside (`--moved`) or deleted
(`--deleted`); the load goes on for `--during` answers of the writers, then a moved folder is put
back and the load goes on until `--after` more writes were answered 201. Prints one JSON object:
what was answered, by phase, for the test to check.

Usage: data_folder_load.py --api URL --token T --session S --data DIR (--moved|--deleted)
"""
import argparse
import http.client
import json
import os
import shutil
import threading
import time
import urllib.parse

parser = argparse.ArgumentParser()
parser.add_argument("--api", required=True)
parser.add_argument("--token", required=True)
parser.add_argument("--session", required=True)
parser.add_argument("--data", required=True)
parser.add_argument("--writers", type=int, default=6)
parser.add_argument("--readers", type=int, default=3)
parser.add_argument("--before", type=int, default=150)
parser.add_argument("--during", type=int, default=300)
parser.add_argument("--after", type=int, default=100)
how = parser.add_mutually_exclusive_group(required=True)
how.add_argument("--moved", action="store_true")
how.add_argument("--deleted", action="store_true")
args = parser.parse_args()

url = urllib.parse.urlsplit(args.api)
headers = {"Authorization": f"Bearer {args.token}", "X-Staff-Session": args.session}

lock = threading.Lock()
answers = []  # (started, kind, status, code, id, answered)
removed_at = None  # monotonic time once the folder is gone from its path
back_at = None  # monotonic time once a moved folder is back
stop = threading.Event()
made = {"before": 0, "during": 0, "after": 0}


def phase(started):
    if removed_at is None or started < removed_at:
        return "before"
    if back_at is None or started < back_at:
        return "during"
    return "after"


def call(connection, method, path, body=None, extra=None):
    wanted = dict(headers)
    if body is not None:
        wanted["Content-Type"] = "application/json"
    if extra:
        wanted.update(extra)
    connection.request(method, url.path + path, body=body, headers=wanted)
    answer = connection.getresponse()
    text = answer.read()
    try:
        parsed = json.loads(text) if text else None
    except ValueError:
        parsed = None
    return answer.status, parsed


def worker(kind, number):
    connection = http.client.HTTPConnection(url.hostname, url.port, timeout=60)
    n = 0
    while not stop.is_set():
        n += 1
        started = time.monotonic()
        try:
            if kind == "write":
                status, body = call(connection, "POST", "/categories",
                                    json.dumps({"name": f"Cat {number}-{n}"}),
                                    {"Idempotency-Key": f"cat-{number}-{n}"})
            elif kind == "read":
                status, body = call(connection, "GET", "/menu")
            elif kind == "health":
                status, body = call(connection, "GET", "/health")
            else:
                status, body = call(connection, "POST", "/backups", "{}",
                                    {"Idempotency-Key": f"backup-{number}-{n}"})
        except (OSError, http.client.HTTPException) as e:
            connection.close()
            connection = http.client.HTTPConnection(url.hostname, url.port, timeout=60)
            status, body = 0, {"error": {"code": type(e).__name__}}
        code = None
        if isinstance(body, dict):
            if "error" in body:
                code = body["error"].get("code")
            elif kind == "health":
                code = f"{body.get('status')} {body.get('reason')}"
        ident = body.get("id") if kind == "write" and status == 201 and isinstance(body, dict) else None
        with lock:
            answers.append((started, kind, status, code, ident, time.monotonic()))
            if kind == "write" and status == 201:
                made[phase(started)] += 1
        if kind in ("health", "backup"):
            time.sleep(0.05 if kind == "health" else 0.2)


def wait_for(what, bound=120):
    deadline = time.monotonic() + bound
    while not what():
        if time.monotonic() > deadline:
            stop.set()
            raise SystemExit(f"gave up waiting: {made} {len(answers)} answers")
        time.sleep(0.01)


def answered_in(which, kind="write"):
    with lock:
        return sum(1 for a in answers if a[1] == kind and phase(a[0]) == which)


threads = [threading.Thread(target=worker, args=("write", i)) for i in range(args.writers)]
threads += [threading.Thread(target=worker, args=("read", i)) for i in range(args.readers)]
threads += [threading.Thread(target=worker, args=("health", 0)),
            threading.Thread(target=worker, args=("backup", 0))]
for t in threads:
    t.start()

wait_for(lambda: made["before"] >= args.before)
aside = args.data + ".aside"
if args.moved:
    os.rename(args.data, aside)
else:
    shutil.rmtree(args.data)
removed_at = time.monotonic()
# A backup asked for before the removal may still be running: the phase lasts until one asked
# for after it has been answered too.
wait_for(lambda: answered_in("during") >= args.during and answered_in("during", "backup") >= 1)
created_at_path = os.path.lexists(args.data)
if args.moved:
    if not created_at_path:
        os.rename(aside, args.data)
    back_at = time.monotonic()
    wait_for(lambda: made["after"] >= args.after)
stop.set()
for t in threads:
    t.join()


def summary(which):
    counts = {}
    for started, kind, status, code, _, _ in answers:
        if phase(started) != which:
            continue
        key = f"{kind} {status} {code}" if status != 200 or kind == "health" else f"{kind} 200"
        counts[key] = counts.get(key, 0) + 1
    return dict(sorted(counts.items()))


# A /health asked within a moment of the removal may have looked just before it.
settled = removed_at + 0.1
health_during = [a[3] for a in answers if a[1] == "health" and settled <= a[0] and phase(a[0]) == "during"]
# A write sent just before a moved folder came back may be taken once it is back: only one
# answered while the folder was away counts.
acknowledged_away = [a for a in answers if a[1] == "write" and a[2] == 201 and phase(a[0]) == "during"
                     and (back_at is None or a[5] < back_at)]
print(json.dumps({
    "created_at_path": created_at_path,
    "answers": len(answers),
    "status_500": sum(1 for a in answers if a[2] == 500),
    "created_after_removal": len(acknowledged_away),
    "health_during": sorted(set(health_during)),
    "made_ids": [a[4] for a in answers if a[4] is not None],
    "phases": {p: summary(p) for p in ("before", "during", "after")},
}))
