#!/usr/bin/env python3
"""Sends the head of a request and never its body, then reports how the hub answered.

Usage: head_only_request.py PORT CERT|- "METHOD PATH" [FIELD: VALUE ...]
Connects to 127.0.0.1:PORT (over TLS with CERT as the one trusted certificate, the hub's name
kelpo-hub; plain with -), sends the request line, the fields and the blank line, then reads until
the hub closes or 10 s pass. Prints one line: "status=<first status> continue=<yes|no>
closed=<yes|no>", where continue says whether a 100 Continue came at all.
"""
import socket
import ssl
import sys
import time


def main() -> None:
    port, cert, line, *fields = sys.argv[1:]
    raw = socket.create_connection(("127.0.0.1", int(port)), timeout=10)
    if cert != "-":
        context = ssl.create_default_context(cafile=cert)
        raw = context.wrap_socket(raw, server_hostname="kelpo-hub")
    head = line + " HTTP/1.1\r\nHost: kelpo-hub\r\n" + "".join(f + "\r\n" for f in fields) + "\r\n"
    raw.sendall(head.encode())
    received = b""
    closed = False
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            chunk = raw.recv(65536)
        except (socket.timeout, TimeoutError):
            break
        except (ConnectionResetError, ssl.SSLError):
            closed = True
            break
        if not chunk:
            closed = True
            break
        received += chunk
    text = received.decode("latin-1")
    status = text.split(" ", 2)[1] if text.startswith("HTTP/1.1 ") else "none"
    saw_continue = "yes" if "HTTP/1.1 100" in text else "no"
    print(f"status={status} continue={saw_continue} closed={'yes' if closed else 'no'}")


if __name__ == "__main__":
    main()
