#!/usr/bin/python3
"""Prints a port of 127.0.0.1 that is free now, for the test build's update service:
    free_port.py <build folder>
The same build folder gets the same port while it stays free, and the port lies below the
range the system hands out to outgoing connections, so a client's port does not take it."""

import socket
import sys
import zlib

FIRST, COUNT = 20000, 12000

start = zlib.crc32(sys.argv[1].encode("utf-8")) % COUNT
for step in range(COUNT):
    port = FIRST + (start + step) % COUNT
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    print(port)
    sys.exit(0)
print("free_port: no free port", file=sys.stderr)
sys.exit(1)
