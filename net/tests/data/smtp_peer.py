"""A real SMTP server for the mail tests (aiosmtpd), and Python's reading of
the messages it receives.

  smtp_peer.py serve PORT FOLDER [--auth MECH,...] [--tls CERT KEY] [--implicit-tls]
      Listens on 127.0.0.1:PORT. Each message N received is written to
      FOLDER/N.txt (envelope, how the client logged in, and what Python's
      email package reads from the message) and its attachments to
      FOLDER/N.NAME, before the DATA reply goes out.
  smtp_peer.py read FILE
      Prints what Python's email package reads from the message in FILE.

Texts are printed with ascii(), so the output is plain ASCII.
"""
import email
import email.policy
import ssl
import sys
import threading


def describe(raw, attachments=None):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    out = []
    for name in ("From", "To", "Cc", "Bcc", "Reply-To", "Subject", "Return-Receipt-To",
                 "Disposition-Notification-To", "X-Priority", "X-mailer"):
        if name in msg:
            out.append("%s: %s" % (name, ascii(str(msg[name]))))
    walk(msg, 0, out, attachments)
    return "\n".join(out) + "\n"


def walk(part, depth, out, attachments):
    line = "  " * depth + part.get_content_type()
    if part.get_content_disposition():
        line += " " + part.get_content_disposition()
    if part.get_filename():
        line += " name=" + ascii(part.get_filename())
    if part.get("Content-ID"):
        line += " id=" + part.get("Content-ID")
    if part.is_multipart():
        out.append(line)
        for sub in part.iter_parts():
            walk(sub, depth + 1, out, attachments)
        return
    if part.get_content_maintype() == "text" and not part.get_filename():
        text = part.get_content()
        if text.startswith("\ufeff"):
            line += " bom"
        line += " " + ascii(text.lstrip("\ufeff"))
    else:
        data = part.get_payload(decode=True)
        line += " bytes=%d" % len(data)
        if attachments is not None:
            attachments.append((part.get_filename(), data))
    out.append(line)


def serve(port, folder, options):
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult

    mechanisms = None
    context = None
    implicit = "--implicit-tls" in options
    if "--auth" in options:
        mechanisms = options[options.index("--auth") + 1].split(",")
    if "--tls" in options:
        at = options.index("--tls")
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(options[at + 1], options[at + 2])

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == b"loja" and auth_data.password == b"s3nha"
        session.vekt_login = "%s %s %s" % (mechanism, auth_data.login.decode(),
                                           "accepted" if ok else "refused")
        return AuthResult(success=ok, handled=False)

    class Handler:
        count = 0

        async def handle_DATA(self, server, session, envelope):
            Handler.count += 1
            attachments = []
            summary = describe(envelope.original_content, attachments)
            tls = server.transport.get_extra_info("ssl_object")
            head = "mail from: %s\nrcpt to: %s\nlogin: %s\ntls: %s\n" % (
                envelope.mail_from, ",".join(envelope.rcpt_tos),
                getattr(session, "vekt_login", "none"), tls.version() if tls else "no")
            for name, data in attachments:
                with open("%s/%d.%s" % (folder, Handler.count, name), "wb") as f:
                    f.write(data)
            with open("%s/%d.txt" % (folder, Handler.count), "w") as f:
                f.write(head + summary)
            return "250 2.0.0 Message accepted"

    kwargs = {"hostname": "127.0.0.1", "port": port, "server_hostname": "peer.test"}
    if mechanisms is not None:
        all_mechanisms = ["PLAIN", "LOGIN"]
        kwargs.update(authenticator=authenticate, auth_required=True, auth_require_tls=False,
                      auth_exclude_mechanism=[m for m in all_mechanisms if m not in mechanisms])
    if context is not None and implicit:
        kwargs["ssl_context"] = context
    elif context is not None:
        kwargs.update(tls_context=context, require_starttls=True)
    controller = Controller(Handler(), **kwargs)
    controller.start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    if sys.argv[1] == "read":
        with open(sys.argv[2], "rb") as f:
            sys.stdout.write(describe(f.read()))
    else:
        serve(int(sys.argv[2]), sys.argv[3], sys.argv[4:])
