#!/usr/bin/env python3
"""Forwards plain TCP connections on a loopback port to a TLS server, trusting only one pinned
certificate. curl speaks HTTP/2 by prior knowledge only over plain connections; through this
bridge it does so over the hub's TLS listener, right after the handshake. No ALPN is offered.

Usage: tls_bridge.py <cert file> <server name> <tls port>. Prints the bridge's port, then serves
until killed."""
import select
import socket
import ssl
import sys
import threading


def relay(client, tls):
    """Moves bytes both ways on one thread: an SSL socket must never be read and written from
    two threads at once."""
    try:
        while True:
            readable, _, _ = select.select([client, tls], [], [])
            for src in readable:
                dst = tls if src is client else client
                data = src.recv(65536)
                if not data:
                    return
                dst.sendall(data)
                # Decrypted bytes may wait inside the TLS layer without the socket being readable.
                while src is tls and tls.pending():
                    dst.sendall(tls.recv(65536))
    except OSError:
        pass
    finally:
        for s in (client, tls):
            try:
                s.close()
            except OSError:
                pass


def main():
    cert, name, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    context = ssl.create_default_context(cafile=cert)
    server = socket.create_server(("127.0.0.1", 0))
    print(server.getsockname()[1], flush=True)
    while True:
        client, _ = server.accept()
        try:
            tls = context.wrap_socket(socket.create_connection(("127.0.0.1", port)),
                                      server_hostname=name)
        except OSError:
            client.close()
            continue
        threading.Thread(target=relay, args=(client, tls), daemon=True).start()


if __name__ == "__main__":
    main()
