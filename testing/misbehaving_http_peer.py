#!/usr/bin/python3
"""A DynamoDB-like HTTP peer that misbehaves on purpose, for driving the window by hand and for
measuring memory: no real server (dynalite, the CloudWatch fake) sends these answers.

  misbehaving_http_peer.py PORT MODE [N]

MODE:
  deep-item N   ListTables and DescribeTable answer as the service does; a Scan answers one
                item whose attribute "doc" is a list nested N levels deep (3,000,000: 36 MB)
  flat-item N   the same answer size, flat: one item whose "doc" is a list of N/2 numbers
  deep-object N every request is answered with an object nested N levels deep and nothing else
  slow          every answer comes one byte a second
  headers N     every answer carries N header lines
  chunk         every answer is chunked with a chunk size of 2^63
  redirect      every answer is a bare 301 that names no region

It serves until killed, one thread a connection, and logs each request on stderr.
"""
import http.server
import json
import socketserver
import sys
import time

PORT = int(sys.argv[1])
MODE = sys.argv[2]
N = int(sys.argv[3]) if len(sys.argv) > 3 else 0

TABLE = {"Table": {"TableName": "t", "TableStatus": "ACTIVE", "ItemCount": 2,
                   "KeySchema": [{"AttributeName": "pk", "KeyType": "HASH"}],
                   "AttributeDefinitions": [{"AttributeName": "pk", "AttributeType": "S"}]}}


def scan_answer():
    if MODE == "deep-item":
        doc = '{"L":[' * N + ']}' * N
    else:
        doc = '{"L":[' + ','.join(['{"N":"1"}'] * (N // 2)) + ']}'
    return ('{"Items":[{"pk":{"S":"a"}},{"pk":{"S":"b"},"doc":' + doc
            + '}],"Count":2,"ScannedCount":2}').encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.headers.get("X-Amz-Target", self.path), fmt % args))

    def answer(self, body, status=200, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/x-amz-json-1.0")
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.do_POST()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        target = self.headers.get("X-Amz-Target", "")
        if MODE in ("deep-item", "flat-item"):
            if target.endswith("ListTables"):
                return self.answer(b'{"TableNames":["t"]}')
            if target.endswith("DescribeTable"):
                return self.answer(json.dumps(TABLE).encode())
            return self.answer(scan_answer())
        if MODE == "deep-object":
            return self.answer(('{"a":' * N + '1' + '}' * N).encode())
        if MODE == "slow":
            body = b'{"TableNames":[]}'
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for byte in body:
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(1)
            return None
        if MODE == "headers":
            return self.answer(b'{"TableNames":[]}', extra=[("X-H%d" % i, "v") for i in range(N)])
        if MODE == "chunk":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"8000000000000000\r\nab")
            self.wfile.flush()
            time.sleep(2)
            self.close_connection = True
            return None
        if MODE == "redirect":
            return self.answer(b"", status=301)
        return self.answer(b"{}", status=400)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    Server(("127.0.0.1", PORT), Handler).serve_forever()
