#!/usr/bin/env python3
"""Forwards plain TCP connections on a loopback port to a TLS server, trusting only one pinned
certificate. curl speaks HTTP/2 by prior knowledge only over plain connections; through this
bridge it does so over the hub's TLS listener, right after the handshake. No ALPN is offered.

Usage: tls_bridge.py <cert file> <server name> <tls port>. Prints the bridge's port, then serves
until killed."""
import socket
import ssl
import sys
import threading


def pipe(src, dst):
    try:
        while data := src.recv(65536):
            dst.sendall(data)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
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
        threading.Thread(target=pipe, args=(client, tls), daemon=True).start()
        threading.Thread(target=pipe, args=(tls, client), daemon=True).start()


if __name__ == "__main__":
    main()
