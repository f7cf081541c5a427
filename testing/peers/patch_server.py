#!/usr/bin/env python3
"""Stand-in for the patch servers the launcher asks which patch follows a
client version.

A test connects to the control port and sends one command line; the answer is
one line:

    table <json>      starts a patch server for the table on a fresh port;
                      answers the port number
    log <port>        the raw requests that port received, in order, each as
                      hex ("-" for an empty one), separated by blanks

A table is a JSON object:

    {"entries": {"<version>": <behaviour>, ...},
     "rule": {"last": L, "host": "127.0.0.1:8080", "path": ["p"]}}

Behaviours: {"answer": "<text>"} one write, then close; {"split": ["<a>", "<b>"]}
two writes 100 ms apart, then close; "silent" reads the request and answers
nothing until the client closes; "close" closes without an answer.
The rule answers versions without an entry: below L "UPDATE <host> <path...>
<next counting version>.exe" (the next number without a 4 in its last four
digits), at L "READY", above L "FAIL". A version with neither entry nor rule
is closed without an answer. Each connection carries one request: the server
answers the first bytes that arrive and records everything the client sends
until it closes.

Writes its control port to --port-file once listening.
"""
import argparse
import json
import os
import signal
import socket
import socketserver
import threading
import time

LOCK = threading.Lock()
REQUESTS = {}  # port -> [bytes]
SERVERS = []


def counting(v):
    return not (v % 10 == 4 or 40 <= v % 100 <= 49 or 400 <= v % 1000 <= 499 or 4000 <= v % 10000 <= 4999)


def next_counting(v):
    v += 1
    while not counting(v):
        v += 1
    return v


def read_rest(sock, entry):
    """Appends what else the client sends, until it closes, to its record."""
    sock.settimeout(60)
    try:
        while True:
            more = sock.recv(4096)
            if not more:
                break
            with LOCK:
                entry[0] += more
    except OSError:
        pass


def behaviour_for(table, request):
    text = request.decode("latin-1")
    entries = table.get("entries", {})
    if text in entries:
        return entries[text]
    rule = table.get("rule")
    try:
        v = int(text)
    except ValueError:
        return "close"
    if rule is None:
        return "close"
    last = int(rule["last"])
    if v < last:
        parts = [rule["host"]] + list(rule.get("path", [])) + ["%d.exe" % next_counting(v)]
        return {"answer": "UPDATE " + " ".join(parts)}
    if v == last:
        return {"answer": "READY"}
    return {"answer": "FAIL"}


def make_handler(table, port):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            sock = self.request
            sock.settimeout(10)
            try:
                request = sock.recv(4096)
            except OSError:
                request = b""
            entry = [request]
            with LOCK:
                REQUESTS.setdefault(port, []).append(entry)
            what = behaviour_for(table, request)
            sock.settimeout(None)
            try:
                if what == "silent":
                    read_rest(sock, entry)
                    return
                elif what == "close":
                    return
                elif "answer" in what:
                    sock.sendall(what["answer"].encode("latin-1"))
                elif "split" in what:
                    first, second = what["split"]
                    sock.sendall(first.encode("latin-1"))
                    time.sleep(0.1)
                    sock.sendall(second.encode("latin-1"))
                sock.shutdown(socket.SHUT_WR)
                read_rest(sock, entry)
            except OSError:
                pass
    return Handler


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def start_table(table):
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    server = Server(("127.0.0.1", port), make_handler(table, port))
    SERVERS.append(server)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return port


class Control(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline().decode("utf-8").strip()
        command, _, rest = line.partition(" ")
        if command == "table":
            answer = str(start_table(json.loads(rest)))
        elif command == "log":
            with LOCK:
                got = [entry[0] for entry in REQUESTS.get(int(rest), [])]
            answer = " ".join(r.hex() if r else "-" for r in got)
        else:
            answer = "?"
        self.wfile.write((answer + "\n").encode("utf-8"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    args = ap.parse_args()
    control = Server(("127.0.0.1", 0), Control)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(control.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    signal.signal(signal.SIGTERM, lambda *a: os._exit(0))
    control.serve_forever()


if __name__ == "__main__":
    main()
