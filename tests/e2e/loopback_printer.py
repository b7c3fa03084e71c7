#!/usr/bin/env python3
"""A raw TCP "printer" on 127.0.0.1: prints its port, then appends every connection's bytes, as
one hex line, to the file named on the command line."""
import socket
import sys

out = sys.argv[1]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
print(server.getsockname()[1], flush=True)
while True:
    client, _ = server.accept()
    data = b""
    while True:
        chunk = client.recv(4096)
        if not chunk:
            break
        data += chunk
    client.close()
    with open(out, "a") as f:
        f.write(data.hex() + "\n")
