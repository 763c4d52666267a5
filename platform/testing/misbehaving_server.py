# A server that misbehaves on purpose, on 127.0.0.1 only, for the tests of the
# network clients: each connection gets the same behaviour.
# Usage: misbehaving_server.py PORT MODE ARG LOG [CERT KEY]  (with CERT and
# KEY: TLS 1.2 or 1.3, no client certificate asked for). The request line of
# every request read is appended to LOG before anything is answered.
#   silent   -       accept and never read or write (with TLS: not even the handshake)
#   tls      -       finish the TLS handshake, then stay silent
#   drip     FILE    read the request, send FILE's head (up to and with its
#                    first empty line) at once, then the rest one byte a second
#   big      COUNT   read the request, then a 200 reply whose body is COUNT bytes
#   raw      FILE    read the request, send FILE's bytes as they stand, close
#   headers  lines   read the request, then a status line and header lines
#                    without end, as fast as the client takes them
#   headers  line    the same with one header line that never ends
#   gzip     COUNT   read the request, then a 200 reply without Content-Encoding
#                    whose body is a gzip member of COUNT blanks
#   redirect COUNT   each request for ".../salto-N" (N = 0 without one) is sent
#                    on to "salto-N+1" with a 302, up to salto-COUNT: a 200 "ok"
#   doczips  COUNT   read the request, then a SOAP distribution reply (cStat
#                    138) holding COUNT docZips, each a summary of an invoice
#                    that unpacks to just under 2 MiB
import base64
import re
import socket
import ssl
import struct
import sys
import threading
import time
import zlib

port, mode, arg, log = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
tls = None
if len(sys.argv) >= 7:
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.minimum_version = ssl.TLSVersion.TLSv1_2
    tls.load_cert_chain(sys.argv[5], sys.argv[6])
log_lock = threading.Lock()


def read_request(connection):
    """The request line, once the whole request is read; None when the
    client went away first."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(65536)
        if not piece:
            return None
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
            return None
        body += piece
    line = head.split(b"\r\n")[0]
    with log_lock, open(log, "ab") as f:
        f.write(line + b"\n")
    return line


def stay_silent(connection):
    # Until the client gives up and closes.
    while connection.recv(65536):
        pass


def reply(connection, status, body, content_type=b"text/xml", extra=b""):
    connection.sendall(b"HTTP/1.1 " + status + b"\r\nContent-Type: " + content_type +
                       b"\r\nContent-Length: %d\r\nConnection: close\r\n" % len(body) +
                       extra + b"\r\n" + body)


def endless_headers(connection):
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n")
    if arg == "line":
        connection.sendall(b"X-Sem-Fim: ")
        piece = b"x" * 65536
    else:
        piece = b"".join(b"X-Mais-%d: %s\r\n" % (i, b"x" * 1000) for i in range(64))
    while True:
        connection.sendall(piece)


def gzip_blanks(count):
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = b" " * (1 << 20)
    parts = []
    while count > 0:
        parts.append(packer.compress(block[:count]))
        count -= len(block)
    parts.append(packer.flush())
    return b"".join(parts)


def redirect(connection, line):
    found = re.search(rb"salto-(\d+) ", line)
    hop = int(found.group(1)) if found else 0
    if hop < int(arg):
        reply(connection, b"302 Found", b"", extra=b"Location: salto-%d\r\n" % (hop + 1))
    else:
        reply(connection, b"200 OK", b"ok")


def doczips(count):
    ns = b'xmlns="http://www.portalfiscal.inf.br/nfe"'
    size = (2 << 20) - 4096 + len(b"</resNFe>")

    def summary_end(n):
        key = b"3526051122233300018155001%019d" % n
        return (b'<chNFe>' + key + b'</chNFe>'
                b'<CNPJ>11222333000181</CNPJ><xNome>Emitente</xNome><IE>123456789</IE>'
                b'<dhEmi>2026-05-10T08:00:00-03:00</dhEmi><tpNF>1</tpNF><vNF>1.00</vNF>'
                b'<digVal>ZGln</digVal><dhRecbto>2026-05-10T08:01:00-03:00</dhRecbto>'
                b'<nProt>135260000000001</nProt><cSitNFe>1</cSitNFe></resNFe>')

    # Every summary starts with the same 2 MiB (its tag, then blanks): that
    # part is packed once and ends in a full flush, after which each summary's
    # own end is packed apart, with the gzip trailer of the whole. Packing 300
    # summaries whole took seconds of processor time, more than a loaded
    # machine gives the server to start listening.
    start = b'<resNFe ' + ns + b' versao="1.01">'
    start += b" " * (size - len(start) - len(summary_end(1)))
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    packed_start = packer.compress(start) + packer.flush(zlib.Z_FULL_FLUSH)
    start_crc = zlib.crc32(start)
    zips = []
    for n in range(1, count + 1):
        end = summary_end(n)
        end_packer = zlib.compressobj(9, zlib.DEFLATED, -9, 1)
        packed = (packed_start + end_packer.compress(end) + end_packer.flush() +
                  struct.pack("<II", zlib.crc32(end, start_crc), size))
        zips.append(b'<docZip NSU="%015d" schema="resNFe_v1.01.xsd">' % n +
                    base64.b64encode(packed) + b"</docZip>")
    result = (b'<retDistDFeInt ' + ns + b' versao="1.01"><tpAmb>2</tpAmb><verAplic>AN_1</verAplic>'
              b'<cStat>138</cStat><xMotivo>Documento(s) localizado(s)</xMotivo>'
              b'<dhResp>2026-05-10T10:20:30-03:00</dhResp><ultNSU>%015d</ultNSU>'
              b'<maxNSU>%015d</maxNSU><loteDistDFeInt>' % (count, count) + b"".join(zips) +
              b"</loteDistDFeInt></retDistDFeInt>")
    return (b'<?xml version="1.0" encoding="utf-8"?><soap:Envelope '
            b'xmlns:soap="http://www.w3.org/2003/05/soap-envelope"><soap:Body>'
            b'<nfeDistDFeInteresseResponse '
            b'xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe">'
            b'<nfeDistDFeInteresseResult>' + result +
            b'</nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse></soap:Body>'
            b'</soap:Envelope>')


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
        line = read_request(connection)
        if line is None:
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
        elif mode == "headers":
            endless_headers(connection)
        elif mode == "gzip":
            reply(connection, b"200 OK", packed_blanks, b"application/json;charset=UTF-8")
        elif mode == "redirect":
            redirect(connection, line)
        elif mode == "doczips":
            reply(connection, b"200 OK", distribution, b"application/soap+xml; charset=utf-8")
    except (OSError, ssl.SSLError):
        pass  # the client went away: nothing to report
    finally:
        connection.close()


# Made once, before listening: every connection gets the same bytes.
packed_blanks = gzip_blanks(int(arg)) if mode == "gzip" else b""
distribution = doczips(int(arg)) if mode == "doczips" else b""
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
while True:
    accepted, _ = listener.accept()
    accepted.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threading.Thread(target=serve, args=(accepted,), daemon=True).start()
