"""A real SMTP server on loopback for the mail tests, built on aiosmtpd.

    smtp_server.py --mode starttls|tls --cert C --key K --out DIR [--auth USER:PASS]

Listens on 127.0.0.1 on a free port and prints the port on the first line of
standard output. Each accepted message is stored in DIR as N.eml (the bytes
as received) and N.json (the envelope). With --auth, login is offered (PLAIN
and LOGIN, only over TLS) and required before MAIL; the pair must match.
The server stops when standard input closes, and after 120 seconds at most.
"""
import argparse
import asyncio
import json
import logging
import os
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Store:
    def __init__(self, out):
        self.out = out
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.out, str(self.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None}, f)
        return "250 Message accepted for delivery"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["starttls", "tls"], required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--auth")
    args = p.parse_args()
    # The tests read results from the stored files; the server's own log
    # (TLS failures the tests provoke on purpose) is noise.
    logging.getLogger("mail.log").disabled = True

    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.cert, args.key)
    store = Store(args.out)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and args.auth is not None and \
            auth_data.login.decode() + ":" + auth_data.password.decode() == args.auth
        # handled=False lets the server send its own 535 reply on failure.
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    def factory():
        kw = dict(hostname="mail.test", ident="test server")
        warnings.simplefilter("ignore")
        if args.auth:
            kw.update(authenticator=authenticator, auth_required=True)
        if args.mode == "starttls":
            kw.update(tls_context=ctx, require_starttls=True)
        else:
            # The whole connection is TLS already.
            kw.update(auth_require_tls=False)
        return SMTP(store, **kw)

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(factory, host="127.0.0.1", port=0,
                                          ssl=ctx if args.mode == "tls" else None)
        print(server.sockets[0].getsockname()[1], flush=True)
        stdin_closed = loop.run_in_executor(None, sys.stdin.read)
        try:
            await asyncio.wait_for(stdin_closed, timeout=120)
        except asyncio.TimeoutError:
            pass
        server.close()

    asyncio.run(serve())
    os._exit(0)


if __name__ == "__main__":
    main()
