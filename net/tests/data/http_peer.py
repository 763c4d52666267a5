# An HTTP/1.1 server for the HTTP client tests, on 127.0.0.1 only.
# Usage: http_peer.py PORT [CERT KEY CA]  (with a PKI: TLS 1.2 that requires a client
# certificate). Every answer that echoes lists what the server saw, one item a line.
import gzip
import http.server
import ssl
import sys
import urllib.parse
import zlib

port = int(sys.argv[1])
pki = sys.argv[2:5]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def echo(self):
        size = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(size) if size else b""
        lines = ["method=" + self.command, "path=" + self.path,
                 "peer=%d" % self.client_address[1]]
        lines += ["%s: %s" % item for item in self.headers.items()]
        if pki:
            cert = self.connection.getpeercert()
            lines.append("version=" + self.connection.version())
            lines.append("subject=" + ", ".join(
                "%s=%s" % kv for rdn in cert["subject"] for kv in rdn))
        lines.append("body=" + body.decode("latin-1"))
        return ("\n".join(lines) + "\n").encode("latin-1")

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.strip("/").split("/")
        seen = self.echo()
        if parts[0] == "close":
            self.close_connection = True
            self.reply(200, seen, [("Connection", "close")])
        elif parts[0] == "cookie":
            self.reply(200, seen, [("Set-Cookie", query["set"] + "; Path=/")])
        elif parts[0] == "redirect":
            self.reply(int(parts[1]), seen, [("Location", query["to"])])
        elif parts[0] == "status":
            self.reply(int(parts[1]), b"status " + parts[1].encode())
        elif parts[0] == "gzip":
            self.reply(200, gzip.compress(seen), [("Content-Encoding", "gzip")])
        elif parts[0] == "deflate":
            self.reply(200, zlib.compress(seen), [("Content-Encoding", "deflate")])
        elif parts[0] == "type":
            self.reply(200, query.get("body", "").encode("latin-1"),
                       [("Content-Type", query["ct"])])
        else:
            self.reply(200, seen)

    do_GET = do_POST = do_PUT = do_HEAD = route


server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
server.daemon_threads = True
if pki:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(pki[0], pki[1])
    context.load_verify_locations(pki[2])
    context.verify_mode = ssl.CERT_REQUIRED
    server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
