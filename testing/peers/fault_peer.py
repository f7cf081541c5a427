#!/usr/bin/env python3
"""HTTP peer that misbehaves on request, for what nginx cannot do.

Serves files from --root (nginx's document root). Each connection carries one
request and is closed after the answer. The behaviour is chosen per request by
the path:

    /[t-<TAG>/]<behaviour>/<args...>

A leading segment t-<TAG> tags the request: the peer keeps the raw bytes of
every tagged request (head and body) and counts them, so parallel tests each
use a unique tag. The tag is carried into Location values of redirects.
Each connection is served on a thread of its own, so requests are read in
any order; a tag's requests are nevertheless kept (and logged) in the order
their connections were accepted, which for a client that sends one request
after another is the order it sent them.

Behaviours (<name> is a file under the root):
    file/<name>                  serves the file; a Range gives 206 + Content-Range
    range200/<name>              ignores Range: 200 with the whole file
    badrange/<name>              206 whose Content-Range starts one byte after the asked start
    anytotal/<name>              as file, but a 206's Content-Range total is "*"
    cut416/<K>/<name>            a ranged answer ends (closes) before byte K of the file; a range
                                 starting at K or later gets 416 (part of the file, then 416 for ever)
    grown/<N>/<name>             a newer version: the file with N bytes appended (Range honoured,
                                 so a 206 names the new total)
    grown200/<N>/<name>          the same version, whole, as a 200 whatever the Range
    coding/<value>/<name>        as file, with "Transfer-Encoding: <value>" and no Content-Length;
                                 the body chunk-framed when value ends in "chunked"
    codinglen/<value>/<name>     the same, keeping the file's Content-Length beside the coding
    drop/<N>/<name>              as file, but closes after N body bytes
    drop200/<N>/<name>           as range200, but closes after N body bytes
    half/<name>                  as file (the full Content-Length announced), but closes after
                                 half the body of every answer, so every answer ends short
    nolen200/<name>              a request with Range gets the whole file as a 200 without
                                 Content-Length, its end marked by the close; one without Range
                                 (the size query) gets the file as file/ does
    other200/<N>/<name>          as nolen200, but a ranged request gets another version of the
                                 file: every byte changed, N bytes appended (N < 0: the last -N
                                 dropped)
    cl/<mode>/<name>             200 with the whole file and a Content-Length that is
                                 wrong (size + 1000), missing, negative, huge
                                 (beyond int64), lower (header name in lower case)
    split/<name>                 as file, the head sent in 5-byte pieces 10 ms apart
    longhead/<K>/<name>          as file, the head padded to K bytes
    redirect/<code>/<rest>       answers <code> with Location http://127.0.0.1:<port>/[t-<TAG>/]<rest>
    nolocation/<code>            answers <code> without Location
    relocation/<code>/<rest>     answers <code> with the relative Location /[t-<TAG>/]<rest>
    loop/<anything>              301 to the same path, without end
    trickle/<ms>/<name>          as file, the body in 1 KiB pieces <ms> apart
    stall/<ms>/<name>            as file, but after the head waits <ms> and closes
    status/<code>/<anything>     answers <code> with an empty body
    garbage/<anything>           answers bytes that are not HTTP
    silent/<ms>                  reads the request, answers nothing, closes after <ms>
    gate/<GATE>/<name>           as file, but the body waits until gate GATE is opened
                                 (at most GATE_WAIT_MAX seconds), so a test decides when
                                 a download may go on
    paced/<B>/<ms>/<behaviour...>  the answer of <behaviour...> (head included) sent in pieces
                                 of B bytes, <ms> apart
    drip/<ms>/<name>             as file, the head at once, the body one byte every <ms>
    unsized/<N>/<name>           the tag's first request (a size query) is served as file/;
                                 every later one, ranged or not, gets the file with N bytes
                                 appended (N < 0: the last -N dropped) as a 200 without
                                 Content-Length, its end marked by the close

Control paths (never tagged, never recorded):
    /_log/<TAG>                  raw bytes of the last request tagged TAG (404 when none)
    /_log/<TAG>/<i>              raw bytes of the i-th (from 0) request tagged TAG
    /_count/<TAG>                number of requests (connections) tagged TAG, as decimal text
    /_open/<GATE>                opens gate GATE: its waiting and later answers go on

Writes its port to --port-file once listening; --log-dir receives one file per
tag (<TAG>.log, the raw requests in accept order) for reading after a run.
"""
import argparse
import bisect
import os
import re
import socketserver
import threading
import time
import urllib.parse

ROOT = "."
LOG_DIR = "."
PORT = 0
RECORDS = {}  # tag -> [(accept order, raw request)], sorted
RECORDS_LOCK = threading.Lock()
HEAD_MAX = 65536
GATES = {}
GATES_LOCK = threading.Lock()
GATE_WAIT_MAX = 300


def gate(name):
    with GATES_LOCK:
        return GATES.setdefault(name, threading.Event())

REASONS = {200: "OK", 206: "Partial Content", 301: "Moved Permanently", 302: "Found",
           404: "Not Found", 416: "Range Not Satisfiable", 500: "Internal Server Error"}


def record(tag, accepted, raw):
    """Keeps raw as the tag's request whose connection was accepted as number
    accepted. One read before an earlier-accepted one rewrites the tag's log
    whole (put in place at once, so a reader never sees half of it)."""
    with RECORDS_LOCK:
        items = RECORDS.setdefault(tag, [])
        at = bisect.bisect(items, (accepted, b""))
        items.insert(at, (accepted, raw))
        path = os.path.join(LOG_DIR, re.sub(r"[^A-Za-z0-9_.-]", "_", tag) + ".log")
        if at == len(items) - 1:
            with open(path, "ab") as f:
                f.write(raw)
            return
        with open(path + ".tmp", "wb") as f:
            f.write(b"".join(item[1] for item in items))
        os.replace(path + ".tmp", path)


def read_request(sock):
    """Raw bytes of one request (head and Content-Length body), or None."""
    data = b""
    while b"\r\n\r\n" not in data:
        if len(data) > HEAD_MAX:
            return None
        chunk = sock.recv(4096)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    m = re.search(rb"(?im)^content-length:\s*(\d+)\s*$", head)
    want = int(m.group(1)) if m else 0
    while len(body) < want:
        chunk = sock.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def parse_range(head):
    m = re.search(rb"(?im)^range:\s*bytes=(\d+)-(\d*)\s*$", head)
    if not m:
        return None
    first = int(m.group(1))
    last = int(m.group(2)) if m.group(2) else None
    return first, last


def head_bytes(status, headers):
    lines = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status"))]
    lines += ["%s: %s" % (k, v) for k, v in headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def load(name):
    path = os.path.normpath(os.path.join(ROOT, name))
    if not path.startswith(os.path.normpath(ROOT)) or not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


class Handler(socketserver.BaseRequestHandler):
    pace = None  # (piece bytes, seconds between pieces) of a paced answer

    def send(self, data):
        step = self.pace[0] if self.pace else len(data) or 1
        try:
            for i in range(0, len(data), step):
                if self.pace and i > 0:
                    time.sleep(self.pace[1])
                self.request.sendall(data[i:i + step])
        except OSError:
            return False
        return True

    def simple(self, status, extra=()):
        self.send(head_bytes(status, list(extra) + [("Content-Length", "0")]))

    def handle(self):
        accepted = self.server.accept_order(self.request)
        raw = read_request(self.request)
        if raw is None:
            return
        head = raw.split(b"\r\n\r\n", 1)[0]
        try:
            target = head.split(b"\r\n", 1)[0].split(b" ")[1].decode("latin-1")
        except IndexError:
            return
        path = urllib.parse.unquote(target.split("?", 1)[0], encoding="latin-1")
        parts = [p for p in path.split("/") if p]
        if parts and parts[0] in ("_log", "_count", "_open"):
            return self.control(parts)
        prefix = "/"
        self.tag_requests = 0  # requests of this request's tag so far, this one included
        if parts and parts[0].startswith("t-"):
            record(parts[0][2:], accepted, raw)
            with RECORDS_LOCK:
                self.tag_requests = len(RECORDS[parts[0][2:]])
            prefix = "/" + parts[0] + "/"
            parts = parts[1:]
        if not parts:
            return self.simple(404)
        self.behave(parts[0], parts[1:], head, prefix, target)

    def control(self, parts):
        if len(parts) < 2:
            return self.simple(404)
        if parts[0] == "_open":
            gate(parts[1]).set()
            return self.simple(200)
        with RECORDS_LOCK:
            items = [item[1] for item in RECORDS.get(parts[1], [])]
        if parts[0] == "_count":
            body = str(len(items)).encode()
        else:
            index = int(parts[2]) if len(parts) > 2 else len(items) - 1
            if not items or index < 0 or index >= len(items):
                return self.simple(404)
            body = items[index]
        self.send(head_bytes(200, [("Content-Length", str(len(body)))]) + body)

    def file_answer(self, name, head, honour_range=True, range_shift=0, grow=0, star_total=False):
        """(status, headers, body) for a file, or None when it is missing."""
        data = load(name)
        if data is None:
            return None
        data += bytes((i * 7 + 3) & 0xFF for i in range(grow))
        rng = parse_range(head) if honour_range else None
        if rng is None:
            return 200, [("Content-Length", str(len(data)))], data
        first, last = rng
        if last is None or last >= len(data):
            last = len(data) - 1
        if first > last:
            return 416, [("Content-Length", "0")], b""
        first += range_shift
        body = data[first:last + 1]
        return 206, [("Content-Length", str(len(body))),
                     ("Content-Range", "bytes %d-%d/%s" % (first, last, "*" if star_total else len(data)))], body

    def serve_file(self, name, head, **kw):
        answer = self.file_answer(name, head, **kw)
        if answer is None:
            return self.simple(404)
        status, headers, body = answer
        self.send(head_bytes(status, headers) + body)

    def send_head_of(self, name, head):
        """Sends the head of the file's answer and returns its body; None
        after a 404 for a missing file."""
        answer = self.file_answer(name, head)
        if answer is None:
            self.simple(404)
            return None
        status, headers, body = answer
        self.send(head_bytes(status, headers))
        return body

    def behave(self, what, args, head, prefix, target):
        rest = "/".join(args)
        if what == "file":
            return self.serve_file(rest, head)
        if what == "range200":
            return self.serve_file(rest, head, honour_range=False)
        if what == "badrange":
            return self.serve_file(rest, head, range_shift=1)
        if what == "anytotal":
            return self.serve_file(rest, head, star_total=True)
        if what == "cut416" and len(args) >= 2:
            cut, rng = int(args[0]), parse_range(head)
            if rng is None:
                return self.serve_file("/".join(args[1:]), head)
            if rng[0] >= cut:
                return self.simple(416)
            answer = self.file_answer("/".join(args[1:]), head)
            if answer is None:
                return self.simple(404)
            status, headers, body = answer
            return self.send(head_bytes(status, headers) + body[:cut - rng[0]])
        if what in ("grown", "grown200") and len(args) >= 2:
            return self.serve_file("/".join(args[1:]), head, honour_range=(what == "grown"), grow=int(args[0]))
        if what in ("coding", "codinglen") and len(args) >= 2:
            answer = self.file_answer("/".join(args[1:]), head)
            if answer is None:
                return self.simple(404)
            status, headers, body = answer
            if what == "coding":
                headers = [h for h in headers if h[0] != "Content-Length"]
            headers = headers + [("Transfer-Encoding", args[0])]
            if args[0].lower().endswith("chunked"):
                body = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 1000]), body[i:i + 1000])
                                for i in range(0, len(body), 1000)) + b"0\r\n\r\n"
            return self.send(head_bytes(status, headers) + body)
        if what in ("drop", "drop200") and len(args) >= 2:
            answer = self.file_answer("/".join(args[1:]), head, honour_range=(what == "drop"))
            if answer is None:
                return self.simple(404)
            status, headers, body = answer
            return self.send(head_bytes(status, headers) + body[:int(args[0])])
        if what == "half":
            answer = self.file_answer(rest, head)
            if answer is None:
                return self.simple(404)
            status, headers, body = answer
            return self.send(head_bytes(status, headers) + body[:len(body) // 2])
        if (what == "nolen200" and args) or (what == "other200" and len(args) >= 2):
            name = rest if what == "nolen200" else "/".join(args[1:])
            if parse_range(head) is None:
                return self.serve_file(name, head)
            data = load(name)
            if data is None:
                return self.simple(404)
            if what == "other200":
                grow = int(args[0])
                data = bytes(b ^ 0xA5 for b in data)
                data = data + bytes((i * 7 + 3) & 0xFF for i in range(grow)) if grow >= 0 else data[:grow]
            return self.send(head_bytes(200, [("Connection", "close")]) + data)
        if what == "cl" and len(args) >= 2:
            data = load("/".join(args[1:]))
            if data is None:
                return self.simple(404)
            mode = args[0]
            headers = {"wrong": [("Content-Length", str(len(data) + 1000))],
                       "missing": [],
                       "negative": [("Content-Length", "-5")],
                       "huge": [("Content-Length", "99999999999999999999")],
                       "lower": [("content-length", str(len(data)))]}.get(mode)
            if headers is None:
                return self.simple(404)
            return self.send(head_bytes(200, headers) + data)
        if what == "split":
            answer = self.file_answer(rest, head)
            if answer is None:
                return self.simple(404)
            status, headers, body = answer
            h = head_bytes(status, headers)
            for i in range(0, len(h), 5):
                self.send(h[i:i + 5])
                time.sleep(0.01)
            return self.send(body)
        if what == "longhead" and len(args) >= 2:
            answer = self.file_answer("/".join(args[1:]), head)
            if answer is None:
                return self.simple(404)
            status, headers, body = answer
            base = len(head_bytes(status, headers))
            pad = max(int(args[0]) - base - len("X-Pad: \r\n"), 0)
            return self.send(head_bytes(status, [("X-Pad", "p" * pad)] + headers) + body)
        if what == "redirect" and len(args) >= 1:
            location = "http://127.0.0.1:%d%s%s" % (PORT, prefix, "/".join(args[1:]))
            return self.simple(int(args[0]), [("Location", location)])
        if what == "relocation" and len(args) >= 1:
            return self.simple(int(args[0]), [("Location", prefix + "/".join(args[1:]))])
        if what == "nolocation" and args:
            return self.simple(int(args[0]))
        if what == "loop":
            return self.simple(301, [("Location", "http://127.0.0.1:%d%s" % (PORT, target))])
        if what == "trickle" and len(args) >= 2:
            body = self.send_head_of("/".join(args[1:]), head)
            for i in range(0, len(body or b""), 1024):
                time.sleep(int(args[0]) / 1000.0)
                self.send(body[i:i + 1024])
            return None
        if what == "gate" and len(args) >= 2:
            body = self.send_head_of("/".join(args[1:]), head)
            if body is not None:
                gate(args[0]).wait(GATE_WAIT_MAX)
                self.send(body)
            return None
        if what == "stall" and len(args) >= 2:
            if self.send_head_of("/".join(args[1:]), head) is not None:
                time.sleep(int(args[0]) / 1000.0)
            return None
        if what == "paced" and len(args) >= 3:
            self.pace = (max(int(args[0]), 1), int(args[1]) / 1000.0)
            return self.behave(args[2], args[3:], head, prefix, target)
        if what == "drip" and len(args) >= 2:
            body = self.send_head_of("/".join(args[1:]), head)
            for i in range(len(body or b"")):
                time.sleep(int(args[0]) / 1000.0)
                if not self.send(body[i:i + 1]):
                    break
            return None
        if what == "unsized" and len(args) >= 2:
            name = "/".join(args[1:])
            if self.tag_requests <= 1:
                return self.serve_file(name, head)
            data = load(name)
            if data is None:
                return self.simple(404)
            grow = int(args[0])
            data = data + bytes((i * 7 + 3) & 0xFF for i in range(grow)) if grow >= 0 else data[:grow]
            return self.send(head_bytes(200, [("Connection", "close")]) + data)
        if what == "status" and args:
            return self.simple(int(args[0]))
        if what == "garbage":
            return self.send(b"SSH-2.0-not-http\r\n\r\n")
        if what == "silent" and args:
            time.sleep(int(args[0]) / 1000.0)
            return None
        return self.simple(404)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, *args):
        self.accepted = 0
        self.orders = {}  # connection -> its accept order, until its handler takes it
        self.orders_lock = threading.Lock()
        super().__init__(*args)

    def process_request(self, request, client_address):
        # Runs on the accepting thread, one connection after another.
        self.accepted += 1
        with self.orders_lock:
            self.orders[request] = self.accepted
        super().process_request(request, client_address)

    def accept_order(self, request):
        with self.orders_lock:
            return self.orders.pop(request, 0)


def main():
    global ROOT, LOG_DIR, PORT
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--log-dir", required=True)
    args = ap.parse_args()
    ROOT = args.root
    LOG_DIR = args.log_dir
    os.makedirs(args.log_dir, exist_ok=True)
    srv = Server(("127.0.0.1", 0), Handler)
    PORT = srv.server_address[1]
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(PORT))
    os.replace(args.port_file + ".tmp", args.port_file)
    srv.serve_forever()


if __name__ == "__main__":
    main()
