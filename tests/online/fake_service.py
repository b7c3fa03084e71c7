#!/usr/bin/env python3
"""A stand-in for the online-ordering service's HTTP API, for the hub's tests only.

Serves HTTPS on 127.0.0.1 with the certificate given, records every request it receives and
answers as the service does: a device code, one "authorization_pending" and then the grant,
channel authorisations signed for the channel server's application, the inbox and its
acknowledgements, heartbeats, the menu, the photos and the order reports. Paths under /redirect/ answer 302 towards
the real path, so a test sees that the hub does not follow them. /_control/ lets the test read
what was received, put messages in the inbox, push a message through the channel server, make
push a burst of messages in one call (answered with the time each push began), make the
service forget the hub (its token answers 401 until the next grant) and hold the answers under
a path (recorded, never answered) to stand for a service that does not answer. Each received
request is recorded with the time it came.

Usage: fake_service.py CERT KEY PORT_FILE [CHANNEL_PORT]
"""
import hashlib
import hmac
import json
import ssl
import sys
import threading
import time
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

APP_ID, APP_KEY, APP_SECRET = "app-id", "app-key", "app-secret"
TOKEN = "tok-1"
CHANNEL = "private-hub.7"

lock = threading.Lock()
received = []
inbox = []
polls = {"count": 0}
# Whether the hub's token is known: the grant makes it known, /_control/forget forgets it.
known = {"token": True}
# Path prefixes whose requests are recorded and then never answered.
held = []
# What the order reports (accept, reject, status) are answered with; a test may change it.
order_answer = {"status": 204}
# What the heartbeat is answered with; a test may change it.
heartbeat_answer = {"status": 204}
# What the menu upload is answered with; a test may change it.
menu_answer = {"status": 204}
channel_port = int(sys.argv[4]) if len(sys.argv) > 4 else 0


def push(channel, event, data):
    body = json.dumps({"name": event, "channel": channel, "data": data}).encode()
    query = {
        "auth_key": APP_KEY,
        "auth_timestamp": str(int(time.time())),
        "auth_version": "1.0",
        "body_md5": hashlib.md5(body).hexdigest(),
    }
    path = f"/apps/{APP_ID}/events"
    text = "&".join(f"{k}={query[k]}" for k in sorted(query))
    sign = hmac.new(APP_SECRET.encode(), f"POST\n{path}\n{text}".encode(), hashlib.sha256)
    url = f"http://127.0.0.1:{channel_port}{path}?{text}&auth_signature={sign.hexdigest()}"
    request = urllib.request.Request(url, data=body, method="POST",
                                     headers={"content-type": "application/json"})
    with urllib.request.urlopen(request, timeout=5) as answer:
        return answer.status


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=None, headers=()):
        data = b"" if body is None else json.dumps(body).encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if body is not None:
            self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("content-length") or 0)
        raw = self.rfile.read(length) if length else b""
        path = self.path
        if path.startswith("/_control/"):
            return self.control(path, raw)
        record = {
            "method": self.command,
            "path": path,
            "authorization": self.headers.get("authorization"),
            "accept": self.headers.get("accept"),
            "contentType": self.headers.get("content-type"),
            "userAgent": self.headers.get("user-agent"),
            "body": raw.decode("latin-1"),
            "bodyHex": raw.hex(),
            "at": time.time(),
        }
        with lock:
            received.append(record)
        if path.startswith("/redirect/"):
            port = self.server.server_address[1]
            return self.answer(302, None, [("location", f"https://127.0.0.1:{port}{path[9:]}")])
        with lock:
            hold = any(path.startswith(prefix) for prefix in held)
        if hold:
            time.sleep(3600)
            return None
        with lock:
            bearer = known["token"] and self.headers.get("authorization") == f"Bearer {TOKEN}"
        if path == "/api/hub/connect" and self.command == "POST":
            return self.answer(200, {"deviceCode": "dev-1", "userCode": "ABCD-EFGH",
                                     "verifyUrl": "https://service.test/verify",
                                     "interval": 0, "expiresIn": 60})
        if path == "/api/hub/connect/token" and self.command == "POST":
            with lock:
                polls["count"] += 1
                first = polls["count"] == 1
            if first:
                return self.answer(400, {"error": "authorization_pending"})
            with lock:
                known["token"] = True
            return self.answer(200, {"token": TOKEN, "restaurant": {"id": 7, "name": "Casa"},
                                     "channel": CHANNEL,
                                     "reverb": {"key": APP_KEY, "host": "127.0.0.1",
                                                "port": channel_port or 1, "scheme": "http"}})
        if not bearer:
            return self.answer(401, {"message": "Unauthenticated."})
        if path == "/api/broadcasting/auth" and self.command == "POST":
            asked = json.loads(raw)
            text = f"{asked['socket_id']}:{asked['channel_name']}"
            sign = hmac.new(APP_SECRET.encode(), text.encode(), hashlib.sha256).hexdigest()
            return self.answer(200, {"auth": f"{APP_KEY}:{sign}"})
        if path == "/api/hub/inbox" and self.command == "GET":
            with lock:
                return self.answer(200, {"messages": list(inbox)})
        if path.startswith("/api/hub/inbox/") and path.endswith("/ack"):
            ident = urllib.parse.unquote(path[len("/api/hub/inbox/"):-len("/ack")])
            with lock:
                inbox[:] = [m for m in inbox if not (isinstance(m, dict) and m.get("id") == ident)]
            return self.answer(204)
        if path == "/api/hub/heartbeat":
            with lock:
                status = heartbeat_answer["status"]
            return self.answer(status, None if status == 204 else {"message": "as told"})
        if path == "/api/hub/menu":
            with lock:
                status = menu_answer["status"]
            return self.answer(status, None if status == 204 else {"message": "as told"})
        if path == "/api/hub/connection":
            return self.answer(204)
        if path.startswith("/api/hub/photos/"):
            return self.answer(204)
        if path.startswith("/api/hub/orders/") and self.command == "POST":
            with lock:
                status = order_answer["status"]
            return self.answer(status, None if status == 204 else {"message": "as told"})
        return self.answer(404, {"message": "not found"})

    def control(self, path, raw):
        if path == "/_control/received":
            with lock:
                return self.answer(200, list(received))
        if path == "/_control/inbox":
            with lock:
                inbox.extend(json.loads(raw))
            return self.answer(204)
        if path == "/_control/order_answer":
            with lock:
                order_answer["status"] = json.loads(raw)["status"]
            return self.answer(204)
        if path == "/_control/menu_answer":
            with lock:
                menu_answer["status"] = json.loads(raw)["status"]
            return self.answer(204)
        if path == "/_control/heartbeat_answer":
            with lock:
                heartbeat_answer["status"] = json.loads(raw)["status"]
            return self.answer(204)
        if path == "/_control/forget":
            with lock:
                known["token"] = False
            return self.answer(204)
        if path == "/_control/hold":
            with lock:
                held.extend(json.loads(raw))
            return self.answer(204)
        if path == "/_control/push":
            asked = json.loads(raw)
            return self.answer(200, {"status": push(asked["channel"], asked["event"], asked["data"])})
        if path == "/_control/push_burst":
            pushed = []
            for asked in json.loads(raw):
                pushed.append(time.time())
                push(asked["channel"], asked["event"], asked["data"])
            return self.answer(200, {"pushedAt": pushed})
        return self.answer(404, {"message": "no such control"})

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


import urllib.parse  # noqa: E402  (used by the handler)


def main():
    cert, key, port_file = sys.argv[1], sys.argv[2], sys.argv[3]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    import os
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
