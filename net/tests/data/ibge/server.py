"""The localities service on loopback for the IBGE tests (HTTPS).

  server.py PORT CERT KEY FOLDER

Serves estados.json, municipios.json and one state's municipalities (filtered
from municipios.json) of this folder as "application/json;charset=UTF-8"; the
all-municipalities answer goes gzip-compressed. Every request is appended to
FOLDER/requests.log as "path accept-encoding". While FOLDER/fail exists every
request is answered 500.
"""
import gzip
import http.server
import json
import os
import re
import ssl
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
port, cert, key, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]


def fixture(name):
    with open(os.path.join(HERE, name), "rb") as f:
        return f.read()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write("%s %s\n" % (self.path, self.headers.get("Accept-Encoding", "")))
        compressed = False
        one_state = re.fullmatch(r"/api/v1/localidades/estados/(\d\d)/municipios", self.path)
        if os.path.exists(os.path.join(folder, "fail")):
            body, status = b"falha", 500
        elif self.path == "/api/v1/localidades/estados/":
            body, status = fixture("estados.json"), 200
        elif self.path == "/api/v1/localidades/municipios":
            body, status, compressed = gzip.compress(fixture("municipios.json")), 200, True
        elif one_state:
            items = [m for m in json.loads(fixture("municipios.json"))
                     if str(m["id"]).startswith(one_state.group(1))]
            body, status = json.dumps(items, ensure_ascii=False).encode(), 200
        else:
            body, status = b"[]", 404
        self.send_response(status)
        self.send_header("Content-Type", "application/json;charset=UTF-8")
        if compressed:
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
