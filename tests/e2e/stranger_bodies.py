#!/usr/bin/env python3
"""Holds TLS connections to the hub's network listener, each an HTTP/1.1 POST with no device token
whose body it declares but sends only when told, as strangers that hold bodies open.

Usage: stranger_bodies.py CERT PORT PER_SOURCE DECLARED PATH SOURCE...
   (PER_SOURCE connections from each source address, each declaring DECLARED body bytes)
Prints "opened N" (the connections whose head was sent), then, one command a line on standard
input:
  send BYTES     sends up to BYTES more of each open connection's body (a connection the hub
                 answered or closed sends no more), then prints "sent N": the bytes sent in all
  answers SECS   waits up to SECS for every connection to be answered or closed, then prints
                 each status with its count, sorted ("413:384"; "closed" for a connection closed
                 without an answer, "none" for one still waiting)
  rss PID        prints the resident memory of process PID in kB
  stop           closes everything and exits (so does the end of the input)
Every wait is bounded, so a hub that never answers fails the test instead of hanging it.
With BODY set in the environment, that is the body (DECLARED is its length, whatever was given);
with BODY_TOKEN, every request carries that device token and asks `Expect: 100-continue`, and
"opened" waits for the hub's go-ahead: the head is admitted before any of the body is sent.
"""
import os
import select
import socket
import ssl
import sys
import time

cert, port, per_source, declared, path = (
    sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
sources = sys.argv[6:]
context = ssl.create_default_context(cafile=cert)
BODY = os.environ.get("BODY", "").encode()
if BODY:
    declared = len(BODY)
TOKEN = os.environ.get("BODY_TOKEN")
FIELDS = f"Authorization: Bearer {TOKEN}\r\nExpect: 100-continue\r\n" if TOKEN else ""
HEAD = (
    f"POST {path} HTTP/1.1\r\nHost: kelpo-hub\r\nContent-Type: application/json\r\n"
    f"{FIELDS}Content-Length: {declared}\r\n\r\n"
).encode()


class Upload:
    def __init__(self, source):
        self.sock = None
        self.sent = 0
        self.answer = b""
        self.status = None  # "413", "closed", ...
        raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        raw.settimeout(10)
        try:
            raw.bind((source, 0))
            raw.connect(("127.0.0.1", port))
            self.sock = context.wrap_socket(raw, server_hostname="kelpo-hub")
            self.sock.sendall(HEAD)
            if TOKEN:
                while b"\r\n\r\n" not in self.answer:
                    piece = self.sock.recv(4096)
                    if not piece:
                        raise OSError("closed")
                    self.answer += piece
                if self.heard() != "100":
                    raise OSError("no go-ahead")
                self.answer = self.answer.split(b"\r\n\r\n", 1)[1]
            self.sock.setblocking(False)
        except (OSError, ssl.SSLError):
            raw.close()
            self.sock = None
            self.status = "refused"

    def read(self):
        """Takes what the hub sent; true once the connection is answered or closed."""
        if self.status is not None:
            return True
        try:
            while True:
                piece = self.sock.recv(4096)
                if not piece:
                    self.status = self.heard() or "closed"
                    return True
                self.answer += piece
                if self.heard():
                    self.status = self.heard()
                    return True
        except ssl.SSLWantReadError:
            return False
        except (OSError, ssl.SSLError):
            self.status = self.heard() or "closed"
            return True

    def heard(self):
        if b"\r\n" not in self.answer:
            return None
        words = self.answer.split(b"\r\n", 1)[0].split()
        return words[1].decode() if len(words) > 1 else None

    def send(self, n):
        if self.read():
            return 0
        n = min(n, declared - self.sent)
        data = BODY[self.sent:self.sent + n] if BODY else b"x" * n
        done = 0
        give_up = time.monotonic() + 10
        while done < n and time.monotonic() < give_up:
            try:
                done += self.sock.send(data[done:done + 16384])
            except (ssl.SSLWantWriteError, ssl.SSLWantReadError, BlockingIOError):
                select.select([], [self.sock], [], 0.1)
            except (OSError, ssl.SSLError):
                break
        self.sent += done
        return done


uploads = [Upload(source) for source in sources for _ in range(per_source)]
print("opened", sum(1 for u in uploads if u.sock is not None), flush=True)

for line in sys.stdin:
    words = line.split()
    if words[:1] == ["send"]:
        print("sent", sum(u.send(int(words[1])) for u in uploads), flush=True)
    elif words[:1] == ["answers"]:
        give_up = time.monotonic() + float(words[1])
        while not all(u.read() for u in uploads) and time.monotonic() < give_up:
            time.sleep(0.1)
        counts = {}
        for u in uploads:
            counts[u.status or "none"] = counts.get(u.status or "none", 0) + 1
        print(" ".join(f"{k}:{v}" for k, v in sorted(counts.items())), flush=True)
    elif words[:1] == ["rss"]:
        with open(f"/proc/{words[1]}/status") as status:
            print(next(l.split()[1] for l in status if l.startswith("VmRSS")), flush=True)
    elif words[:1] == ["stop"]:
        break
for u in uploads:
    if u.sock is not None:
        u.sock.close()
