#!/usr/bin/env python3
"""Forwards plain TCP connections on a loopback port to a TLS server, trusting only one pinned
certificate. curl speaks HTTP/2 by prior knowledge only over plain connections; through this
bridge it does so over the hub's TLS listener, right after the handshake. No ALPN is offered.

Each direction of a connection is copied on its own, so neither waits for the other: a blocking
read of the TLS side would otherwise sit on records that carry no data (a TLS 1.3 server's
session tickets) while the client's first bytes wait unforwarded, until the server gives up.

Usage: tls_bridge.py <cert file> <server name> <tls port>. Prints the bridge's port, then serves
until killed."""
import asyncio
import ssl
import sys


async def copy(reader, writer):
    """Copies until end of input; True when the writer took everything."""
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
        return True
    except (OSError, asyncio.IncompleteReadError):
        return False


async def drop(reader):
    """Reads and discards until end of input, so that closing never resets the peer."""
    try:
        while await reader.read(65536):
            pass
    except OSError:
        pass


async def bridge(client_reader, client_writer, context, name, port):
    try:
        tls_reader, tls_writer = await asyncio.open_connection(
            "127.0.0.1", port, ssl=context, server_hostname=name)
    except OSError:
        client_writer.close()
        return

    async def client_to_server():
        if not await copy(client_reader, tls_writer):
            await drop(client_reader)  # the server has gone: the rest is dropped
        tls_writer.close()  # TLS cannot half-close: its end is the connection's

    async def server_to_client():
        if await copy(tls_reader, client_writer):
            try:
                client_writer.write_eof()  # the client reads the end and closes its side
                await client_writer.drain()
            except OSError:
                pass

    await asyncio.gather(client_to_server(), server_to_client())
    client_writer.close()


async def main():
    cert, name, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    context = ssl.create_default_context(cafile=cert)
    server = await asyncio.start_server(
        lambda r, w: bridge(r, w, context, name, port), "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
