"""SMTP server (aiosmtpd) and a small POP3 log-in server on 127.0.0.1 for the delivery tests.

Prints "PORT <smtp port>" (and "POP3 <port>" with --pop3), then "READY" once listening, and ends when its
standard input closes. Each message received is written to --spool as N.eml (the bytes as
received) and N.json (the envelope, whether TLS was on, who logged in, and the message read with
Python's e-mail parser). POP3 log-ins are appended to --spool/pop3.log as "ok USER" or "denied USER", SMTP AUTH attempts to
--spool/auth.log as "MECHANISM USER".
With --user and --password, SMTP AUTH is offered (also without TLS) and required; with --cert and
--key, STARTTLS is offered, or with --implicit-tls TLS is spoken from the start.
"""
import argparse
import base64
import email
import email.policy
import email.utils
import json
import logging
import os
import socket
import socketserver
import ssl
import sys
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def summary(envelope, session, implicit_tls):
    message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
    sender = message["From"].addresses[0] if message["From"] else None
    result = {
        "mail_from": envelope.mail_from,
        "rcpt_tos": envelope.rcpt_tos,
        "tls": session.ssl is not None or implicit_tls,
        "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None,
        "subject": str(message["Subject"]),
        "from_name": sender.display_name if sender else None,
        "from_address": sender.addr_spec if sender else None,
        "to": str(message["To"]),
        "date_valid": email.utils.parsedate_to_datetime(str(message["Date"])) is not None,
        "message_id": str(message["Message-ID"]),
        "content_type": message.get_content_type(),
        "body": None,
        "attachments": [],
    }
    for part in message.iter_parts():
        if part.is_attachment():
            result["attachments"].append({
                "filename": part.get_filename(),
                "content_type": part.get_content_type(),
                "bytes": base64.b64encode(part.get_payload(decode=True)).decode(),
            })
        else:
            result["body"] = part.get_content()
    return result


class Spool:
    def __init__(self, folder, implicit_tls):
        self.folder = folder
        self.implicit_tls = implicit_tls  # every session is TLS then
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            base = os.path.join(self.folder, str(self.count))
        with open(base + ".eml", "wb") as raw:
            raw.write(envelope.original_content)
        with open(base + ".json.tmp", "w") as parsed:
            json.dump(summary(envelope, session, self.implicit_tls), parsed)
        os.rename(base + ".json.tmp", base + ".json")
        return "250 Message accepted"


def pop3_server(port, user, password, log_path):
    class Pop3(socketserver.StreamRequestHandler):
        def handle(self):
            self.wfile.write(b"+OK POP3 ready\r\n")
            name = None
            for line in self.rfile:
                command = line.decode(errors="replace").rstrip("\r\n")
                verb = command.split(" ", 1)[0].upper()
                argument = command[len(verb) + 1:]
                if verb == "CAPA":
                    self.wfile.write(b"+OK\r\nUSER\r\n.\r\n")
                elif verb == "USER":
                    name = argument
                    self.wfile.write(b"+OK\r\n")
                elif verb == "PASS":
                    good = name == user and argument == password
                    with open(log_path, "a") as log:
                        log.write("%s %s\n" % ("ok" if good else "denied", name))
                    self.wfile.write(b"+OK logged in\r\n" if good else b"-ERR invalid log-in\r\n")
                elif verb == "LIST" and name is not None:
                    self.wfile.write(b"+OK 0 messages\r\n.\r\n")
                elif verb == "QUIT":
                    self.wfile.write(b"+OK bye\r\n")
                    return
                else:
                    self.wfile.write(b"-ERR unknown command\r\n")

    socketserver.ThreadingTCPServer.allow_reuse_address = True
    server = socketserver.ThreadingTCPServer(("127.0.0.1", port), Pop3)
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--spool", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--pop3", action="store_true")
    args = parser.parse_args()
    # AUTH without TLS is what the tests ask for; no need to warn about it.
    warnings.filterwarnings("ignore", category=UserWarning)
    logging.getLogger("mail.log").setLevel(logging.ERROR)

    def authenticate(server, session, envelope, mechanism, auth_data):
        # Every log-in that reached the server, so a test can tell that no password did.
        with open(os.path.join(args.spool, "auth.log"), "a") as log:
            log.write("%s %s\n" % (mechanism, auth_data.login.decode() if isinstance(auth_data, LoginPassword) else "?"))
        good = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user
                and auth_data.password.decode() == args.password)
        return AuthResult(success=good, handled=False, auth_data=auth_data if good else None)

    parameters = {}
    if args.user:
        parameters.update(authenticator=authenticate, auth_required=True, auth_require_tls=False)
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        if not args.implicit_tls:
            parameters.update(tls_context=context)
    port = args.port or free_port()
    controller = Controller(Spool(args.spool, args.implicit_tls), hostname="127.0.0.1", port=port,
                            ssl_context=context if args.implicit_tls else None, **parameters)
    controller.start()
    print("PORT %d" % port)
    if args.pop3:
        pop3_port = free_port()
        pop3_server(pop3_port, args.user, args.password, os.path.join(args.spool, "pop3.log"))
        print("POP3 %d" % pop3_port)
    print("READY", flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    main()
