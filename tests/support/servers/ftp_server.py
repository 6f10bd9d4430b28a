"""FTP server on 127.0.0.1 for the delivery tests (pyftpdlib).

Prints "PORT <n>" and "READY" once it listens on a free port, and ends when its standard input closes, so a
test that dies never leaves it behind. With --cert and --key it demands TLS (AUTH TLS) for the
log-in and the data. With --drop-stor-after N it takes the first N bytes (or a little more) of
every upload into the file and then drops the session, as a server that dies mid-transfer would.
"""
import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


class DroppingDTPHandler(DTPHandler):
    """A data channel that, once an upload has brought drop_after bytes, keeps what came and ends
    the whole session without a reply."""

    drop_after = 0

    def handle_read(self):
        DTPHandler.handle_read(self)
        if self.receive and self.tot_bytes_received >= self.drop_after and not self._closed:
            self.file_obj.flush()
            self.cmd_channel.close()

    handle_read_event = handle_read  # the base class binds its own handle_read to this name


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--drop-stor-after", type=int)
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmw")
    if args.cert:
        class Handler(TLS_FTPHandler):
            pass
        Handler.certfile = args.cert
        Handler.keyfile = args.key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    else:
        class Handler(FTPHandler):
            pass
    if args.drop_stor_after is not None:
        DroppingDTPHandler.drop_after = args.drop_stor_after
        Handler.dtp_handler = DroppingDTPHandler
    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0.1  # a wrong password is answered at once

    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.socket.getsockname()[1])
    print("READY", flush=True)

    def end_with_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=end_with_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
