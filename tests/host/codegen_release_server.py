#!/usr/bin/env python3
"""A stand-in for the toolchain release service, on 127.0.0.1 over HTTPS.

Usage: codegen_release_server.py DOCROOT CERT KEY LOG

Prints "PORTS <https> <silent>" once listening. Every request is appended
to LOG as "METHOD PATH". Routes:
  /files/NAME          DOCROOT/NAME (release JSON, pages, archives)
  /latest-page         302 to /releases/tag/<DOCROOT/tag.txt>
  /releases/tag/TAG    a small HTML page
  /big                 100 MiB of JSON-looking text, chunked, no length
anything else is a 404. The second port accepts connections and never
answers.
"""
import http.server
import os
import socket
import ssl
import sys
import threading

DOCROOT, CERT, KEY, LOG = sys.argv[1:5]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        with log_lock, open(LOG, "a") as f:
            f.write(f"{self.command} {self.path}\n")

    def reply(self, code, body=b"", ctype="application/octet-stream", headers=()):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def route(self):
        self.record()
        path = self.path.split("?", 1)[0]
        if path.startswith("/files/"):
            name = os.path.basename(path[len("/files/"):])
            full = os.path.join(DOCROOT, name)
            if name and os.path.isfile(full):
                with open(full, "rb") as f:
                    ctype = "application/json" if name.endswith(".json") else "application/octet-stream"
                    if name.endswith(".html"):
                        ctype = "text/html"
                    return self.reply(200, f.read(), ctype)
        elif path == "/latest-page":
            with open(os.path.join(DOCROOT, "tag.txt")) as f:
                tag = f.read().strip()
            return self.reply(302, b"", "text/html", [("Location", "/releases/tag/" + tag)])
        elif path.startswith("/releases/tag/"):
            return self.reply(200, b"<html><body>release</body></html>", "text/html")
        elif path == "/big":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b'{"tag_name":"v9.9.9","pad":"' + b"x" * 65536
            try:
                for _ in range(1600):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.write(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            return
        self.reply(404, b"not found", "text/plain")

    do_GET = route
    do_HEAD = route


def silent(listener):
    held = []
    while True:
        conn, _ = listener.accept()
        held.append(conn)


def main():
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(CERT, KEY)
    httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
    quiet = socket.socket()
    quiet.bind(("127.0.0.1", 0))
    quiet.listen(8)
    threading.Thread(target=silent, args=(quiet,), daemon=True).start()
    print(f"PORTS {httpd.server_address[1]} {quiet.getsockname()[1]}", flush=True)
    httpd.serve_forever()


main()
