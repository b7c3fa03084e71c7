#!/usr/bin/env python3
"""Holds a paired device's keep-alive connections to the hub's TLS listener, each opened with a
request carrying the device's token, as a register keeps its connections between calls.

Usage: device_connections.py CERT PORT TOKEN COUNT
Prints "open" and the statuses of the first requests, then, one command a line on standard input:
  ask   asks GET /api/v1/devices/me again on every connection (no new connection) and prints the
        statuses on one line ("gone" for a connection the hub closed)
  stop  closes everything and exits (so does the end of the input)
Every wait is bounded (10 s) so that a hub that never answers fails the test instead of hanging it.
"""
import http.client
import socket
import ssl
import sys

cert, port, token, count = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
context = ssl.create_default_context(cafile=cert)


def ask(conn):
    try:
        conn.request("GET", "/api/v1/devices/me", headers={"Authorization": "Bearer " + token})
        answer = conn.getresponse()
        answer.read()
        return str(answer.status)
    except (OSError, http.client.HTTPException):
        return "gone"


conns = []
for _ in range(count):
    conn = http.client.HTTPSConnection("kelpo-hub", port, context=context, timeout=10)
    # The name the certificate carries, on loopback.
    conn._create_connection = lambda _address, timeout, _source=None: socket.create_connection(
        ("127.0.0.1", port), timeout)
    conns.append(conn)
print("open", " ".join(ask(c) for c in conns), flush=True)

for line in sys.stdin:
    words = line.split()
    if words[:1] == ["ask"]:
        # A connection the hub closed would reconnect on its own: that is no kept connection.
        print(" ".join(ask(c) if c.sock is not None else "gone" for c in conns), flush=True)
    elif words[:1] == ["stop"]:
        break
for c in conns:
    c.close()
