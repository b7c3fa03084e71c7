#!/usr/bin/env python3
"""A raw TCP "printer" on 127.0.0.1 that can be switched off: prints its port, then appends every
connection's bytes, as one hex line, to the file named first on the command line. While the file
named second exists the printer is off: its accept queue is kept full, so a connection to it goes
unanswered (as to a printer without power) until the job's deadline. Once it is off for real it
makes the second file's name with ".held" after it, and removes that when it is on again, so a
test sends nothing before the printer has seen it switched off."""
import os
import socket
import sys
import time

out, off = sys.argv[1], sys.argv[2]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(0)
address = server.getsockname()
print(address[1], flush=True)
server.settimeout(0.02)
filler = None
while True:
    if os.path.exists(off):
        if filler is None:
            filler = socket.create_connection(address)  # the one place the queue holds
            open(off + ".held", "w").close()
        time.sleep(0.02)
        continue
    if filler is not None:
        os.remove(off + ".held")
        filler.close()
        filler = None
    try:
        client, _ = server.accept()
    except socket.timeout:
        continue
    client.settimeout(5)
    data = b""
    try:
        while True:
            chunk = client.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    client.close()
    if data:  # the filler, accepted once the printer is on, carries nothing
        with open(out, "a") as f:
            f.write(data.hex() + "\n")
