#!/usr/bin/env python3
"""Uploads that are answered before their body is read, several at once for several rounds.

Usage: early_answers.py <host:port> <cafile or "plain"> <rows.json> <at once> <rounds>

Each row of rows.json is {"name", "method" (POST when absent), "path", "headers": {...},
"status"}; each row is sent with a
body of 1 MiB + 100 bytes and one of 15 MiB. An upload writes its whole request, then reads the
answer, as a client that does not look for an early answer does. It counts when the answer came
whole with the row's status; a reset, an error while sending, another status (503 from a relay
that lost the hub's answer) or a cut answer counts against it. Prints one line per row and size, "name size ok/total first-fault", and exits
1 when any upload failed.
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


def upload(address, cafile, row, body):
    try:
        sock = connect(address, cafile)
    except OSError as e:
        return f"no connection: {e}"
    try:
        head = f"{row.get('method', 'POST')} {row['path']} HTTP/1.1\r\nHost: kelpo-hub\r\nContent-Length: {len(body)}\r\n"
        for name, value in row["headers"].items():
            head += f"{name}: {value}\r\n"
        try:
            sock.sendall(head.encode() + b"\r\n")
            view = memoryview(body)
            for start in range(0, len(body), 256 * 1024):
                sock.sendall(view[start:start + 256 * 1024])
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
        for size in SIZES:
            body = b"x" * size
            faults = []
            for _ in range(int(rounds)):
                results = [None] * int(at_once)

                def one(i):
                    results[i] = upload(address, cafile, row, body)

                threads = [threading.Thread(target=one, args=(i,)) for i in range(int(at_once))]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                faults += [r for r in results if r]
            total = int(at_once) * int(rounds)
            failed = failed or bool(faults)
            first = faults[0] if faults else ""
            print(f"{row['name']} {size} {total - len(faults)}/{total} {first}", flush=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
