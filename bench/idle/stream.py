#!/usr/bin/env python3
"""A steady TCP stream for the idle benchmark, bounded in time.

  stream.py sink PORT SECONDS          accept one connection, read and drop
  stream.py send HOST PORT SECONDS     send CHUNK bytes every PERIOD seconds

Both ends stop after SECONDS whatever happens, so a benchmark that is
interrupted leaves no endless traffic behind.
"""
import socket
import sys
import time

CHUNK = 16 * 1024      # bytes per send
PERIOD = 0.02          # seconds between sends: 800 KiB/s, 50 sends a second


def sink(port, seconds):
    end = time.monotonic() + seconds
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("0.0.0.0", port))
        s.listen(1)
        s.settimeout(max(0.1, end - time.monotonic()))
        try:
            conn, _ = s.accept()
        except socket.timeout:
            return
        with conn:
            while time.monotonic() < end:
                conn.settimeout(max(0.1, end - time.monotonic()))
                try:
                    if not conn.recv(65536):
                        return
                except socket.timeout:
                    return


def send(host, port, seconds):
    end = time.monotonic() + seconds
    data = b"\0" * CHUNK
    s = None
    while s is None and time.monotonic() < end:  # the sink may start a moment later
        try:
            s = socket.create_connection((host, port), timeout=1)
        except OSError:
            time.sleep(0.1)
    if s is None:
        return
    with s:
        next_send = time.monotonic()
        while time.monotonic() < end:
            s.sendall(data)
            next_send += PERIOD
            time.sleep(max(0.0, next_send - time.monotonic()))


if __name__ == "__main__":
    if sys.argv[1] == "sink":
        sink(int(sys.argv[2]), float(sys.argv[3]))
    else:
        send(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
