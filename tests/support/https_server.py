#!/usr/bin/env python3
"""Loopback HTTPS server for the tests: serves files of a folder and misbehaves on request.

Three listeners on 127.0.0.1, each with its own certificate (the good one on --good-port if given):
  good        a certificate for "localhost" from the trusted test CA
  wrong_host  a certificate for another host name from the same CA
  untrusted   a certificate for "localhost" from a CA nobody trusts
Their ports are written, one "name=port" line each, to the ports file once all three listen.

The first path segment chooses the behaviour; the rest names a file below the root folder:
  /ok/F             200 with Content-Length and the file, a strong ETag and a Last-Modified date;
                    "Range: bytes=N-" gets a 206 with the file from byte N on (a 416 from its end on)
                    unless an "If-Range" names neither of them
  /status/N/F       status N with a short body
  /redirect/F       301 to /ok/F
  /chunked/F        200 in chunked transfer coding, no Content-Length
  /short/N/F        announces the file's length, sends its first N bytes and closes
  /long/N/F         announces the file's length, sends the file and N bytes more, and closes
  /length/N/F       announces a length of N, sends the file and closes
  /silent/F         reads the request and never answers
  /stall/N/F        announces the file's length, sends N bytes and then nothing more
  /flaky/K/F        status 503 for the first K requests of this path, then as /ok/F
  /echo             200 with the request line and headers as the body

Modes for resumed downloads: the first request of the path is answered as /ok/F but its body is cut
after K bytes; later requests misbehave as named (a request with a Range where none may come is
answered 400, so a client that sends one fails):
  /cut/K/F          later requests as /ok/F
  /cuteach/K/F      every request as /ok/F, every body cut after K bytes
  /norange/K/F      later requests ignore Range: 200 with the whole file
  /wrongrange/K/F   later range requests get a 206 whose Content-Range starts one byte after the
                    byte asked for, with the bytes it names
  /changed/K/F      later requests serve the file F.v2 (another ETag) as /ok/ does
  /anyrange/K/F     later requests serve F.v2 and answer a Range with a 206 whatever If-Range says
  /novalidator/K/F  no ETag and no Last-Modified on any response; a Range is answered 400
  /weak/K/F         only a weak ETag (W/"..."); a Range is answered 400
  /lastmodified/K/F only a Last-Modified date; ranges as /ok/F
"""

import argparse
import email.utils
import hashlib
import http.server
import os
import signal
import ssl
import sys
import threading

SILENCE_SECONDS = 120
RESUME_MODES = ("cut", "cuteach", "norange", "wrongrange", "changed", "anyrange", "novalidator", "weak", "lastmodified")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TarvoTestServer"
    sys_version = ""

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        sys.stderr.write("%s %s\n" % (self.server.name, format % args))

    def do_GET(self):
        parts = self.path.lstrip("/").split("/")
        mode = parts[0]
        try:
            if mode == "echo":
                self.send_bytes(200, (self.requestline + "\r\n" + str(self.headers)).encode("latin-1"))
            elif mode == "ok":
                self.send_file(parts[1:], validators=("etag", "date"))
            elif mode == "status":
                self.send_bytes(int(parts[1]), b"status " + parts[1].encode())
            elif mode == "redirect":
                self.send_response(301)
                self.send_header("Location", "/ok/" + "/".join(parts[1:]))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif mode == "chunked":
                self.send_chunked(self.read_file(parts[1:]))
            elif mode == "short":
                body = self.read_file(parts[2:])
                self.send_head(200, len(body))
                self.wfile.write(body[: int(parts[1])])
                self.close_connection = True
            elif mode == "long":
                body = self.read_file(parts[2:])
                self.send_head(200, len(body))
                self.wfile.write(body + b"\x5a" * int(parts[1]))
                self.close_connection = True
            elif mode == "length":
                body = self.read_file(parts[2:])
                self.send_head(200, int(parts[1]))
                self.wfile.write(body)
                self.close_connection = True
            elif mode == "silent":
                self.wait_for_close()
            elif mode == "stall":
                body = self.read_file(parts[2:])
                self.send_head(200, len(body))
                self.wfile.write(body[: int(parts[1])])
                self.wfile.flush()
                self.wait_for_close()
            elif mode in RESUME_MODES:
                self.send_resume_mode(mode, int(parts[1]), parts[2:])
            elif mode == "flaky":
                if self.server.count_request(self.path) <= int(parts[1]):
                    self.send_bytes(503, b"busy")
                else:
                    self.send_bytes(200, self.read_file(parts[2:]))
            else:
                self.send_bytes(400, b"unknown mode")
        except FileNotFoundError:
            self.send_bytes(404, b"not found")

    def send_resume_mode(self, mode, cut, segments):
        first = self.server.count_request(self.path) == 1 or mode == "cuteach"
        validators = {"novalidator": (), "weak": ("weak",), "lastmodified": ("date",)}.get(mode, ("etag", "date"))
        if first:
            return self.send_file(segments, validators, cut=cut)
        if not validators or validators == ("weak",):
            if self.headers.get("Range") is not None:
                return self.send_bytes(400, b"range request without a validator")
            return self.send_file(segments, validators)
        if mode in ("changed", "anyrange"):
            segments = segments[:-1] + [segments[-1] + ".v2"]
        if mode == "norange":
            return self.send_file(segments, validators, ranges=False)
        if mode == "wrongrange":
            return self.send_file(segments, validators, shift=1)
        if mode == "anyrange":
            return self.send_file(segments, validators, check_if_range=False)
        return self.send_file(segments, validators)

    def send_file(self, segments, validators, cut=None, ranges=True, shift=0, check_if_range=True):
        """The file, whole or from the byte a "Range: bytes=N-" asks for, with the validators
        named ("etag", "weak", "date"); `cut` ends the body after that many bytes, `shift` moves
        the start of a partial answer, `check_if_range` False ignores If-Range."""
        body = self.read_file(segments)
        path = self.file_path(segments)
        tag = '"%s"' % hashlib.sha256(body).hexdigest()[:20]
        headers = []
        if "etag" in validators:
            headers.append(("ETag", tag))
        if "weak" in validators:
            headers.append(("ETag", "W/" + tag))
        if "date" in validators:
            headers.append(("Last-Modified", email.utils.formatdate(os.stat(path).st_mtime, usegmt=True)))
        start = self.range_start() if ranges else None
        if start is not None and check_if_range:
            condition = self.headers.get("If-Range")
            if condition is not None and condition not in [value for name, value in headers if name != "ETag" or not value.startswith("W/")]:
                start = None
        status = 200
        if start is not None:
            if start >= len(body):
                headers.append(("Content-Range", "bytes */%d" % len(body)))
                return self.send_with(416, headers, b"")
            start += shift
            status = 206
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body))))
            body = body[start:]
        if cut is not None and cut < len(body):
            self.send_with(status, headers, body[:cut], length=len(body))
            self.close_connection = True
            return
        self.send_with(status, headers, body)

    def range_start(self):
        """N of a "Range: bytes=N-" header; None without one or for any other form."""
        value = self.headers.get("Range")
        if value is None or not value.startswith("bytes=") or not value.endswith("-"):
            return None
        digits = value[len("bytes=") : -1]
        return int(digits) if digits.isdigit() else None

    def send_with(self, status, headers, body, length=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def file_path(self, segments):
        relative = os.path.normpath(os.path.join(*segments)) if segments else ""
        if not relative or relative.startswith("..") or os.path.isabs(relative):
            raise FileNotFoundError(relative)
        return os.path.join(self.server.root, relative)

    def read_file(self, segments):
        with open(self.file_path(segments), "rb") as file:
            return file.read()

    def send_head(self, status, length):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def send_bytes(self, status, body):
        self.send_head(status, len(body))
        self.wfile.write(body)

    def send_chunked(self, body):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        step = 4096
        for start in range(0, len(body), step):
            piece = body[start : start + step]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")

    def wait_for_close(self):
        self.close_connection = True
        self.connection.settimeout(SILENCE_SECONDS)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, name, port, root, certificate, key):
        super().__init__(("127.0.0.1", port), Handler)
        self.name = name
        self.root = root
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certificate, key)
        self.counts = {}
        self.counts_lock = threading.Lock()

    def get_request(self):
        connection, address = self.socket.accept()
        # The handshake happens in the request's own thread, so a stalled client blocks nobody.
        return self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False), address

    def count_request(self, path):
        with self.counts_lock:
            self.counts[path] = self.counts.get(path, 0) + 1
            return self.counts[path]

    def handle_error(self, request, client_address):
        # Clients that refuse the certificate or hang up early are part of the tests.
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True, help="folder whose files are served")
    parser.add_argument("--certs", required=True, help="folder with good, wrong_host and untrusted .crt/.key")
    parser.add_argument("--ports-file", required=True)
    parser.add_argument("--good-port", type=int, default=0, help="port of the good listener (0: any free one)")
    arguments = parser.parse_args()

    servers = []
    for name, port in (("good", arguments.good_port), ("wrong_host", 0), ("untrusted", 0)):
        certificate = os.path.join(arguments.certs, name + ".crt")
        key = os.path.join(arguments.certs, name + ".key")
        servers.append(Server(name, port, arguments.root, certificate, key))
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()

    temporary = arguments.ports_file + ".part"
    with open(temporary, "w") as file:
        for server in servers:
            file.write("%s=%d\n" % (server.name, server.server_address[1]))
    os.replace(temporary, arguments.ports_file)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(1):
        pass
    for server in servers:
        server.shutdown()


if __name__ == "__main__":
    main()
