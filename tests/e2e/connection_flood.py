#!/usr/bin/env python3
"""Holds bare TCP connections to a port (no TLS handshake, no request), as a host flooding it.

Usage: connection_flood.py PORT COUNT SOURCE...   (connections spread over the source addresses)
Then, one command a line on standard input:
  count LIMIT  prints how many of the connections are still open, once at most LIMIT are or after
               5 s (a bound only against a hang)
  hold         reopens, in the background, every connection the other side closes (at most 20
               times COUNT openings in all), as a flood that does not give up
  stop         closes everything and exits (so does the end of the input)
"""
import select
import socket
import sys
import threading
import time

port, count, sources = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
lock = threading.Lock()
conns = []  # (source, socket or None)
stopping = threading.Event()


def connect(source):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(True)
    try:
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        return s
    except OSError:
        s.close()
        return None


def closed(s):
    if s is None:
        return True
    readable, _, _ = select.select([s], [], [], 0)
    if not readable:
        return False
    try:
        return s.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True


def open_count():
    with lock:
        return sum(1 for _, s in conns if not closed(s))


def keep_up():
    budget = 20 * count
    while budget > 0 and not stopping.is_set():
        with lock:
            for i, (source, s) in enumerate(conns):
                if budget == 0 or stopping.is_set():
                    break
                if closed(s):
                    if s is not None:
                        s.close()
                    conns[i] = (source, connect(source))
                    budget -= 1
        time.sleep(0.02)


for i in range(count):
    source = sources[i % len(sources)]
    conns.append((source, connect(source)))
print("opened", flush=True)

for line in sys.stdin:
    words = line.split()
    if words[:1] == ["count"]:
        limit = int(words[1])
        give_up = time.monotonic() + 5
        n = open_count()
        while n > limit and time.monotonic() < give_up:
            time.sleep(0.05)
            n = open_count()
        print(n, flush=True)
    elif words[:1] == ["hold"]:
        threading.Thread(target=keep_up, daemon=True).start()
        print("holding", flush=True)
    elif words[:1] == ["stop"]:
        break
stopping.set()
with lock:
    for _, s in conns:
        if s is not None:
            s.close()
