#!/usr/bin/env python3
"""The update test's own HTTPS update server on 127.0.0.1.

Serves the files below ROOT by path: 200 with the file, 204 when there is none (no newer
release). Every requested path is appended to ROOT/requests.log. Prints the port it listens on
as its first line.

Usage: update_server.py ROOT CERT KEY
"""
import http.server
import os
import ssl
import sys

ROOT, CERT, KEY = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        path = os.path.normpath(os.path.join(ROOT, self.path.lstrip("/")))
        if not path.startswith(ROOT) or not os.path.isfile(path):
            self.send_response(204)
            self.end_headers()
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        try:
            with open(path, "rb") as body:
                while chunk := body.read(1 << 20):
                    self.wfile.write(chunk)
        except (ConnectionError, ssl.SSLError):
            pass  # the app stopped reading: a refused or abandoned download

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
