#!/usr/bin/env python3
"""Local HTTP server for the scripting-object tests (127.0.0.1 only).

http_server.py LOGFILE prints its port, then serves:
  POST /submit      logs method, path, headers and body (Base64); answers ANSWER below
  GET  /doc.pdf     answers DOC below
  GET  /missing     404
  GET  /to-file     302 to file:///etc/hostname
  GET  /to-doc      302 to /doc.pdf
Every request is logged as one JSON line.
"""
import base64
import json
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer

ANSWER = b"%PDF-1.4\n% answer of the business server\n%%EOF\n"
DOC = b"%PDF-1.4\n" + bytes(range(256)) * 40 + b"\n%%EOF\n"


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {"method": self.command, "path": self.path,
                 "headers": {k.lower(): v for k, v in self.headers.items()},
                 "body": base64.b64encode(body).decode()}
        with open(sys.argv[1], "a") as f:
            f.write(json.dumps(entry, sort_keys=True) + "\n")

    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.record(body)
        if self.path == "/submit":
            self.answer(200, ANSWER, [("Content-Type", "application/pdf")])
        else:
            self.answer(404)

    def do_GET(self):
        self.record(b"")
        if self.path == "/doc.pdf":
            self.answer(200, DOC, [("Content-Type", "application/pdf")])
        elif self.path == "/to-file":
            self.answer(302, b"", [("Location", "file:///etc/hostname")])
        elif self.path == "/to-doc":
            self.answer(302, b"", [("Location", "/doc.pdf")])
        else:
            self.answer(404, b"not here")


def main():
    server = HTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
