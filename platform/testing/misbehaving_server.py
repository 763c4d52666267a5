# A server that misbehaves on purpose, on 127.0.0.1 only, for the tests of the
# network clients: each connection gets the same behaviour.
# Usage: misbehaving_server.py PORT MODE ARG [CERT KEY]  (with CERT and KEY:
# TLS 1.2 or 1.3, no client certificate asked for).
#   silent  -        accept and never read or write (with TLS: not even the handshake)
#   tls     -        finish the TLS handshake, then stay silent
#   drip    FILE     read the request, send FILE's head (up to and with its
#                    first empty line) at once, then the rest one byte a second
#   big     COUNT    read the request, then a 200 reply whose body is COUNT bytes
#   raw     FILE     read the request, send FILE's bytes as they stand, close
import socket
import ssl
import sys
import threading
import time

port, mode, arg = int(sys.argv[1]), sys.argv[2], sys.argv[3]
tls = None
if len(sys.argv) >= 6:
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.minimum_version = ssl.TLSVersion.TLSv1_2
    tls.load_cert_chain(sys.argv[4], sys.argv[5])


def read_request(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(65536)
        if not piece:
            return False
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        piece = connection.recv(65536)
        if not piece:
            return False
        body += piece
    return True


def stay_silent(connection):
    # Until the client gives up and closes.
    while connection.recv(65536):
        pass


def serve(connection):
    try:
        if mode == "silent":
            stay_silent(connection)
            return
        if tls:
            connection = tls.wrap_socket(connection, server_side=True)
        if mode == "tls":
            stay_silent(connection)
            return
        if not read_request(connection):
            return
        if mode == "drip":
            head, blank, rest = open(arg, "rb").read().partition(b"\r\n\r\n")
            connection.sendall(head + blank)
            for byte in rest:
                connection.sendall(bytes([byte]))
                time.sleep(1)
        elif mode == "big":
            count = int(arg)
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                               b"Content-Length: %d\r\n\r\n" % count)
            block = b"<a>" + b"x" * 65530 + b"</a>"
            while count > 0:
                connection.sendall(block[:count])
                count -= len(block)
        elif mode == "raw":
            connection.sendall(open(arg, "rb").read())
    except (OSError, ssl.SSLError):
        pass  # the client went away: nothing to report
    finally:
        connection.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
while True:
    accepted, _ = listener.accept()
    accepted.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threading.Thread(target=serve, args=(accepted,), daemon=True).start()
