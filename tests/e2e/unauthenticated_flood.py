#!/usr/bin/env python3
"""Holds TLS keep-alive connections to the hub's network listener, each having sent one
GET /api/v1/health with no device token, as hosts that flood it with requests that prove nothing.

Usage: unauthenticated_flood.py CERT PORT PER_SOURCE SOURCE...
   (PER_SOURCE connections from each source address)
Prints "opened N" (the connections whose request was answered), then, one command a line on
standard input:
  count  prints how many of the connections are still open
  hold   reopens, in the background, every connection the hub closes, with a request again (at most
         20 times the count of openings in all), as a flood that does not give up
  stop   closes everything and exits (so does the end of the input)
Every wait is bounded (10 s), so a hub that never answers fails the test instead of hanging it.
With FLOOD_TOKEN set in the environment, every request carries that device token and asks
GET /api/v1/devices/me instead: one device's token used from many addresses.
"""
import select
import socket
import ssl
import os
import sys
import threading
import time

cert, port, per_source, sources = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
context = ssl.create_default_context(cafile=cert)
TOKEN = os.environ.get("FLOOD_TOKEN")
REQUEST = (
    b"GET /api/v1/devices/me HTTP/1.1\r\nHost: kelpo-hub\r\nAuthorization: Bearer "
    + TOKEN.encode() + b"\r\n\r\n"
    if TOKEN
    else b"GET /api/v1/health HTTP/1.1\r\nHost: kelpo-hub\r\n\r\n"
)
lock = threading.Lock()
stopping = threading.Event()


def connect(source):
    raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    raw.settimeout(10)
    try:
        raw.bind((source, 0))
        raw.connect(("127.0.0.1", port))
        s = context.wrap_socket(raw, server_hostname="kelpo-hub")
        s.sendall(REQUEST)
        answer = b""
        while b"\r\n\r\n" not in answer:
            piece = s.recv(4096)
            if not piece:
                raise OSError("closed")
            answer += piece
        head, _, body = answer.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(body) < length:
            piece = s.recv(4096)
            if not piece:
                raise OSError("closed")
            body += piece
        if not head.startswith(b"HTTP/1.1 200"):
            raise OSError("not answered 200")
        s.setblocking(False)
        return s
    except (OSError, ssl.SSLError):
        raw.close()
        return None


def closed(s):
    if s is None:
        return True
    readable, _, _ = select.select([s], [], [], 0)
    if not readable:
        return False
    try:
        return s.recv(1) == b""
    except ssl.SSLWantReadError:
        return False
    except (OSError, ssl.SSLError):
        return True


conns = [[source, connect(source)] for source in sources for _ in range(per_source)]
print("opened", sum(1 for _, s in conns if s is not None), flush=True)


def keep_up():
    budget = 20 * len(conns)
    while budget > 0 and not stopping.is_set():
        with lock:
            for entry in conns:
                if budget == 0 or stopping.is_set():
                    break
                if closed(entry[1]):
                    if entry[1] is not None:
                        entry[1].close()
                    entry[1] = connect(entry[0])
                    budget -= 1
        time.sleep(0.05)


for line in sys.stdin:
    words = line.split()
    if words[:1] == ["count"]:
        with lock:
            print(sum(1 for _, s in conns if not closed(s)), flush=True)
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
