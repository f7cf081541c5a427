#!/usr/bin/env python3
"""Scripted FTP control server, for replies a real server does not send.

An admin port takes one script per connection and answers with the port of a
one-shot control listener that plays it (so parallel tests never share one):

    admin request:  "SCRIPT\n" + script lines + "\n.\n"    answer: "<port>\n"
                    "LOG <port>\n"                          answer: the recorded command bytes, then close

Script lines, played in order on the one accepted control connection:
    send <text>     sends text; \\r \\n \\\\ are escapes; {p1},{p2} name the data port's bytes
    expect          reads one command line (up to "\\n") and records it
    serve <count>   accepts the data connection and sends count bytes of the
                    pattern (byte at file offset i is i % 251) starting at the
                    last REST offset, then closes it; the control connection
                    is not read meanwhile (as many servers do)
    pause <ms>      waits
    accept          closes the control connection and plays the rest of the
                    script on the next one accepted by the same listener (a
                    size query first, then a part)
After the script the peer records whatever else arrives until the client
closes (at most 5 s). Writes its admin port to --port-file.
"""
import argparse
import os
import re
import socket
import socketserver
import threading
import time

LOGS = {}
LOGS_LOCK = threading.Lock()


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n", "\\": "\\"}.get(m.group(1), m.group(1)), text)


CYCLE = bytes(range(251))


def pattern(offset, count):
    start = offset % 251
    rotated = CYCLE[start:] + CYCLE[:start]
    return (rotated * (count // 251 + 1))[:count]


def play(listener, script, port):
    listener.settimeout(30)
    data = socket.socket()
    data.bind(("127.0.0.1", 0))
    data.listen(4)
    data.settimeout(10)
    dport = data.getsockname()[1]
    recorded = bytearray()
    rest = 0
    try:
        conn, _ = listener.accept()
    except OSError:
        return
    conn.settimeout(10)
    pending = bytearray()

    def read_line():
        nonlocal pending
        while b"\n" not in pending:
            chunk = conn.recv(4096)
            if not chunk:
                raise EOFError
            recorded.extend(chunk)
            with LOGS_LOCK:
                LOGS[port] = bytes(recorded)
            pending.extend(chunk)
        line, _, pending = pending.partition(b"\n")
        return line

    try:
        for step in script:
            verb, _, arg = step.partition(" ")
            if verb == "send":
                text = unescape(arg).replace("{p1}", str(dport // 256)).replace("{p2}", str(dport % 256))
                conn.sendall(text.encode("latin-1"))
            elif verb == "expect":
                line = read_line().decode("latin-1").strip()
                if line.upper().startswith("REST "):
                    rest = int(line[5:])
            elif verb == "serve":
                d, _ = data.accept()
                try:
                    offset, left = rest, int(arg)
                    while left > 0:
                        piece = pattern(offset, min(left, 1 << 20))
                        d.sendall(piece)
                        offset += len(piece)
                        left -= len(piece)
                except OSError:
                    pass  # the client closed the data connection early
                finally:
                    d.close()
            elif verb == "pause":
                time.sleep(int(arg) / 1000.0)
            elif verb == "accept":
                conn.close()
                conn, _ = listener.accept()
                conn.settimeout(10)
                pending = bytearray()
        conn.settimeout(5)
        while True:
            chunk = conn.recv(4096)
            if not chunk:
                break
            recorded.extend(chunk)
    except (OSError, EOFError):
        pass
    finally:
        with LOGS_LOCK:
            LOGS[port] = bytes(recorded)
        conn.close()
        data.close()
        listener.close()


class Admin(socketserver.StreamRequestHandler):
    def handle(self):
        first = self.rfile.readline().decode("latin-1").strip()
        if first == "SCRIPT":
            script = []
            while True:
                line = self.rfile.readline().decode("latin-1").rstrip("\r\n")
                if line == "." or not line and self.rfile.peek(1) == b"":
                    break
                if line:
                    script.append(line)
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            port = listener.getsockname()[1]
            with LOGS_LOCK:
                LOGS[port] = b""
            threading.Thread(target=play, args=(listener, script, port), daemon=True).start()
            self.wfile.write(b"%d\n" % port)
        elif first.startswith("LOG "):
            with LOGS_LOCK:
                self.wfile.write(LOGS.get(int(first[4:]), b""))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Admin)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
