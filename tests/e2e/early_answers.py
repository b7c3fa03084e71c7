#!/usr/bin/env python3
"""Uploads that are answered before their body is read, several at once for several rounds.

Usage: early_answers.py <host:port> <cafile or "plain"> <rows.json> <at once> <rounds>

Each row of rows.json is {"name", "method" (POST when absent), "path", "headers": {...},
"status"}, and optionally "sizes" (the bodies' sizes; 1 MiB + 100 bytes and 15 MiB when
absent), "chunked" (the body goes in chunks of 64 KiB, with no declared length), "rounds" (in
place of the rounds given) and "hold" ({"count", "bytes"}: that many connections each declare a
body of that size and send all of it but its last byte, from before the row's uploads until
they end). An upload
writes its whole request, then reads the answer, as a client that does not look for an early
answer does. It counts when the answer came whole with the row's status; a reset, an error while
sending, another status (503 from a relay that lost the hub's answer) or a cut answer counts
against it. Prints one line per row and size, "name size ok/total first-fault", and exits 1 when
any upload failed.
"""
import json
import socket
import ssl
import sys
import threading

SIZES = (1024 * 1024 + 100, 15 * 1024 * 1024)


def connect(address, cafile):
    host, port = address.rsplit(":", 1)
    raw = socket.create_connection((host, int(port)), timeout=60)
    if cafile == "plain":
        return raw
    context = ssl.create_default_context(cafile=cafile)
    return context.wrap_socket(raw, server_hostname="kelpo-hub")


def head_of(row, framing):
    head = f"{row.get('method', 'POST')} {row['path']} HTTP/1.1\r\nHost: kelpo-hub\r\n{framing}\r\n"
    for name, value in row["headers"].items():
        head += f"{name}: {value}\r\n"
    return head.encode() + b"\r\n"


def pieces(row, body):
    """The body as it goes on the wire: as it is, or in chunks."""
    step = 64 * 1024 if row.get("chunked") else 256 * 1024
    view = memoryview(body)
    for start in range(0, len(body), step):
        piece = view[start:start + step]
        if row.get("chunked"):
            yield b"%x\r\n" % len(piece) + piece.tobytes() + b"\r\n"
        else:
            yield piece
    if row.get("chunked"):
        yield b"0\r\n\r\n"


def upload(address, cafile, row, body):
    try:
        sock = connect(address, cafile)
    except OSError as e:
        return f"no connection: {e}"
    try:
        framing = "Transfer-Encoding: chunked" if row.get("chunked") else f"Content-Length: {len(body)}"
        try:
            sock.sendall(head_of(row, framing))
            for piece in pieces(row, body):
                sock.sendall(piece)
        except (OSError, ssl.SSLError) as e:
            return f"sending failed: {e}"
        # The answer is read to the end of its body: a connection kept alive after it (the
        # relay keeps the interface's) is then let go of.
        answer = b""
        head_end = -1
        length = 0
        try:
            while head_end < 0 or len(answer) - head_end - 4 < length:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                answer += chunk
                if head_end < 0 and b"\r\n\r\n" in answer:
                    head_end = answer.find(b"\r\n\r\n")
                    for line in answer[:head_end].split(b"\r\n")[1:]:
                        name, _, value = line.partition(b":")
                        if name.strip().lower() == b"content-length":
                            length = int(value.strip())
        except (OSError, ssl.SSLError) as e:
            return f"reading failed after {answer[:30]!r}: {e}"
        status_line = answer.split(b"\r\n", 1)[0].decode(errors="replace")
        if not status_line.startswith(f"HTTP/1.1 {row['status']} "):
            return f"answered [{status_line}]"
        if head_end < 0 or len(answer) - head_end - 4 < length:
            return "the answer was cut off"
        return ""
    finally:
        sock.close()


def main():
    address, cafile, rows_file, at_once, rounds = sys.argv[1:6]
    with open(rows_file) as f:
        rows = json.load(f)
    failed = False
    for row in rows:
        holders = []
        for _ in range(row.get("hold", {}).get("count", 0)):
            holder = connect(address, cafile)
            holder.sendall(head_of(row, f"Content-Length: {row['hold']['bytes']}"))
            # All of the body but its last byte: once it is sent, the relay has taken the body's
            # room (it takes it before it reads any), and it keeps it while the byte is awaited.
            holder.sendall(b"x" * (row["hold"]["bytes"] - 1))
            holders.append(holder)
        for size in row.get("sizes", SIZES):
            body = b"x" * size
            faults = []
            row_rounds = int(row.get("rounds", rounds))
            for _ in range(row_rounds):
                results = [None] * int(at_once)

                def one(i):
                    results[i] = upload(address, cafile, row, body)

                threads = [threading.Thread(target=one, args=(i,)) for i in range(int(at_once))]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                faults += [r for r in results if r]
            total = int(at_once) * row_rounds
            failed = failed or bool(faults)
            first = faults[0] if faults else ""
            print(f"{row['name']} {size} {total - len(faults)}/{total} {first}", flush=True)
        for holder in holders:
            holder.close()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
