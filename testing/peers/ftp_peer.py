#!/usr/bin/python3
"""FTP peer over nginx's document root (Debian's python3-pyftpdlib).

Three listeners on loopback share the root and the accounts:
    normal port     full speed
    throttled port  data connections limited to --throttle bytes per second
    cut port        every data connection closed after --cut bytes (a dropped transfer)
Accounts: anonymous (read only) and USER/PASSWORD given on the command line.
Every REST and RETR is appended to --log as "<port> REST <offset>" or
"<port> RETR <path>", for tests to check ranges. Writes "FTP_PORT=<p>",
"FTP_SLOW_PORT=<p>" and "FTP_CUT_PORT=<p>" lines to --port-file once all listen.
"""
import argparse
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def make_handler(authorizer, log_path, throttle, cut=0):
    class Handler(FTPHandler):
        def _log_command(self, what):
            with open(log_path, "a") as out:
                out.write("%d %s\n" % (self.socket.getsockname()[1], what))

        def ftp_REST(self, line):
            self._log_command("REST " + line)
            return FTPHandler.ftp_REST(self, line)

        def ftp_RETR(self, file):
            self._log_command("RETR " + self.fs.fs2ftp(file))
            return FTPHandler.ftp_RETR(self, file)

    Handler.authorizer = authorizer
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False
    Handler.banner = "tarvek test ftp"
    if throttle:
        class Slow(ThrottledDTPHandler):
            read_limit = throttle
            write_limit = throttle
        Handler.dtp_handler = Slow
    if cut:
        class Cut(DTPHandler):
            def send(self, data):
                sent = DTPHandler.send(self, data[:max(cut - self.tot_bytes_sent, 0)])
                if self.tot_bytes_sent >= cut:
                    self.handle_close()  # data left unsent: answered 426, as a dropped transfer
                return sent
        Handler.dtp_handler = Cut
        Handler.use_sendfile = False  # every byte goes through send
    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--user", default="tuser")
    parser.add_argument("--password", default="tpass")
    parser.add_argument("--throttle", type=int, default=64 * 1024)
    parser.add_argument("--cut", type=int, default=64 * 1024)
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root)
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
    open(args.log, "a").close()

    # One asynchronous loop serves both listeners (pyftpdlib's threaded server
    # sometimes drops a session before its greeting when many connect at once).
    servers = [
        FTPServer(("127.0.0.1", 0), make_handler(authorizer, args.log, 0)),
        FTPServer(("127.0.0.1", 0), make_handler(authorizer, args.log, args.throttle)),
        FTPServer(("127.0.0.1", 0), make_handler(authorizer, args.log, 0, args.cut)),
    ]
    for s in servers:
        s.max_cons = 256
    ports = [s.socket.getsockname()[1] for s in servers]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as out:
        out.write("FTP_PORT=%d\nFTP_SLOW_PORT=%d\nFTP_CUT_PORT=%d\n" % (ports[0], ports[1], ports[2]))
    os.rename(tmp, args.port_file)
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
