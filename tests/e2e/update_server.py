#!/usr/bin/env python3
"""The update tests' own HTTPS update server on 127.0.0.1.

Serves the files below ROOT by path: 200 with the file, 204 when there is none (no newer
release). Every requested path is appended to ROOT/requests.log. Prints the port it listens on
as its first line. Three prefixes stand for a server that misbehaves, whatever the rest of the
path names (so the file name stays the one signed):
  /drip/...     announces 64 MiB and sends 1 KiB every 50 ms, until the client goes
  /huge/...     announces 1 TiB and then drips the same way
  /endless/...  a chunked body of 64 KiB pieces that never ends

Usage: update_server.py ROOT CERT KEY
"""
import http.server
import os
import ssl
import sys
import time

ROOT, CERT, KEY = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.close_connection = True
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        try:
            if self.path.startswith("/drip/"):
                self.drip(64 << 20)
            elif self.path.startswith("/huge/"):
                self.drip(1 << 40)
            elif self.path.startswith("/endless/"):
                self.endless()
            else:
                self.serve_file()
        except (ConnectionError, ssl.SSLError):
            pass  # the app stopped reading: a refused or abandoned download

    def serve_file(self):
        path = os.path.normpath(os.path.join(ROOT, self.path.lstrip("/")))
        if not path.startswith(ROOT) or not os.path.isfile(path):
            self.send_response(204)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Length", str(os.path.getsize(path)))
        self.end_headers()
        with open(path, "rb") as body:
            while chunk := body.read(1 << 20):
                self.wfile.write(chunk)

    def drip(self, announced):
        self.send_response(200)
        self.send_header("Content-Length", str(announced))
        self.end_headers()
        for _ in range(announced >> 10):
            self.wfile.write(b"x" * 1024)
            self.wfile.flush()
            time.sleep(0.05)

    def endless(self):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        piece = b"%x\r\n" % (64 << 10) + b"y" * (64 << 10) + b"\r\n"
        while True:
            self.wfile.write(piece)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
