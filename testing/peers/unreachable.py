#!/usr/bin/env python3
"""Simulates unreachable hosts on loopback.

BLACKHOLE_PORT: a listener whose accept queue is full, so new connects get no
answer and time out. CLOSED_PORT: a port that is bound but not listening, so a
connect is refused at once. Writes KEY=VALUE lines to --port-file, then holds
the sockets until killed.
"""
import argparse
import signal
import socket
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    args = ap.parse_args()

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    fillers = []
    # Fill the accept queue; further SYNs are dropped by the kernel.
    for _ in range(8):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        fillers.append(s)
        time.sleep(0.02)

    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))  # bound, never listening: connects are refused
    closed_port = closed.getsockname()[1]

    with open(args.port_file + ".tmp", "w") as f:
        f.write(f"BLACKHOLE_PORT={port}\nCLOSED_PORT={closed_port}\n")
    import os
    os.replace(args.port_file + ".tmp", args.port_file)
    signal.signal(signal.SIGTERM, lambda *a: exit(0))
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
