#!/usr/bin/python3
"""A small SMTP server for integration tests, built on Debian's aiosmtpd.

Run it with /usr/bin/python3. It listens on --host/--port and writes every
message it accepts into --spool as two files: NNNNNN.eml (the exact bytes the
client sent after DATA) and then NNNNNN.env (the envelope and AUTH facts, one
"key: value" per line; its presence means the message is complete). It
prints "READY" once it accepts connections and stops on SIGTERM or SIGINT.

  --auth USER:PASSWORD  require AUTH; LOGIN and PLAIN are offered and
                        CRAM-MD5 is advertised but refused with 504
  --starttls CERT KEY   offer STARTTLS with that certificate
  --smtps CERT KEY      implicit TLS on the port
  --refuse-sender A     answer 550 to MAIL FROM:<A>
  --refuse-recipient A  answer 550 to RCPT TO:<A>
  --refuse-body TEXT    answer 554 after DATA when the message contains TEXT
  --fail-at STAGE       misbehave at one stage of every session: "greeting",
                        "ehlo" (EHLO and HELO), "mail", "rcpt", "data" (the
                        DATA command) answer 5xx; "end-of-data" answers 554
                        after the message; "drop-in-data" answers 354 and
                        closes the connection; "tls" (needs --starttls)
                        answers STARTTLS with 220 and then sends a TLS
                        alert instead of a handshake and closes
"""
import argparse
import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, auth_mechanism, syntax


def write_atomically(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.rename(tmp, path)


class CaptureHandler:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.args.fail_at == "mail":
            return "550 5.7.1 Sender refused"
        if self.args.refuse_sender and address == self.args.refuse_sender:
            return "550 5.7.1 Sender refused"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.args.fail_at == "rcpt":
            return "550 5.1.1 Recipient refused"
        if self.args.refuse_recipient and address == self.args.refuse_recipient:
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or b""
        if self.args.fail_at == "end-of-data":
            return "554 5.6.0 Message refused"
        if self.args.refuse_body and self.args.refuse_body.encode() in raw:
            return "554 5.6.0 Message refused"
        with self.lock:
            self.count += 1
            # Six digits keep the names in arrival order past 9999 mails.
            base = os.path.join(self.args.spool, "%06d" % self.count)
        lines = ["mail_from: %s" % envelope.mail_from]
        lines += ["rcpt_to: %s" % r for r in envelope.rcpt_tos]
        lines.append("auth_mechanism: %s" % getattr(session, "zel_mechanism", ""))
        lines.append("auth_login: %s" % getattr(session, "zel_login", ""))
        # STARTTLS sets session.ssl; implicit TLS shows on the transport.
        tls = session.ssl is not None or (
            server.transport.get_extra_info("ssl_object") is not None)
        lines.append("tls: %s" % ("yes" if tls else "no"))
        write_atomically(base + ".eml", raw)
        write_atomically(base + ".env", ("\n".join(lines) + "\n").encode())
        return "250 OK"


# A TLS alert record: fatal handshake_failure.
TLS_HANDSHAKE_FAILURE = b"\x15\x03\x01\x00\x02\x02\x28"


class PeerSMTP(SMTP):
    fail_at = None
    greeted = False

    async def push(self, status):
        if self.fail_at == "greeting" and not self.greeted:
            self.greeted = True
            status = "554 5.3.2 Service refused"
        return await super().push(status)

    async def smtp_EHLO(self, hostname):
        if self.fail_at == "ehlo":
            await self.push("550 5.7.1 Not welcome")
            return
        return await super().smtp_EHLO(hostname)

    async def smtp_HELO(self, hostname):
        if self.fail_at == "ehlo":
            await self.push("550 5.7.1 Not welcome")
            return
        return await super().smtp_HELO(hostname)

    @syntax("STARTTLS", when="tls_context")
    async def smtp_STARTTLS(self, arg):
        if self.fail_at == "tls":
            await self.push("220 Ready to start TLS")
            self.transport.write(TLS_HANDSHAKE_FAILURE)
            self.transport.close()
            return
        return await super().smtp_STARTTLS(arg)

    @syntax("DATA")
    async def smtp_DATA(self, arg):
        if self.fail_at == "data":
            await self.push("554 5.3.4 No data accepted")
            return
        if self.fail_at == "drop-in-data" and self.envelope.rcpt_tos:
            await self.push("354 End data with <CR><LF>.<CR><LF>")
            self.transport.close()
            return
        return await super().smtp_DATA(arg)

    @auth_mechanism("CRAM-MD5")
    async def auth_CRAM_MD5(self, server, args):
        await self.push("504 5.5.4 Mechanism not accepted")
        return None


class PeerController(Controller):
    fail_at = None

    def factory(self):
        server = PeerSMTP(self.handler, **self.SMTP_kwargs)
        server.fail_at = self.fail_at
        return server


def make_context(cert, key):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    return ctx


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--spool", required=True)
    p.add_argument("--auth")
    p.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--smtps", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--refuse-sender")
    p.add_argument("--refuse-recipient")
    p.add_argument("--refuse-body")
    p.add_argument("--fail-at", choices=["greeting", "ehlo", "mail", "rcpt", "data",
                                         "end-of-data", "drop-in-data", "tls"])
    args = p.parse_args()
    os.makedirs(args.spool, exist_ok=True)

    kwargs = {"data_size_limit": 64 * 1024 * 1024}
    if args.auth:
        user, password = args.auth.split(":", 1)

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword)
                  and auth_data.login.decode() == user
                  and auth_data.password.decode() == password)
            if ok:
                session.zel_mechanism = mechanism
                session.zel_login = auth_data.login.decode()
                return AuthResult(success=True)
            # handled=False makes aiosmtpd answer 535; the default sends nothing.
            return AuthResult(success=False, handled=False)

        kwargs.update(auth_required=True, auth_require_tls=False,
                      authenticator=authenticator)
    if args.starttls:
        kwargs["tls_context"] = make_context(*args.starttls)

    controller_kwargs = {}
    if args.smtps:
        controller_kwargs["ssl_context"] = make_context(*args.smtps)
    controller = PeerController(CaptureHandler(args), hostname=args.host, port=args.port,
                                **controller_kwargs, **kwargs)
    controller.fail_at = args.fail_at
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    controller.start()
    print("READY", flush=True)
    while not stop.wait(0.2):
        pass
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
