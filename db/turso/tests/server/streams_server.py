#!/usr/bin/env python3
"""A libSQL server in miniature over HTTP, for the window test of Cancel inside a transaction:
tursodb keeps no streams between requests, so it cannot show a transaction that lives on one.
It serves protocol 3 pipelines with a baton per stream and tracks BEGIN, COMMIT and ROLLBACK
per stream; a statement starting with SLOW holds its answer for 30 s, or until the client hangs
up. It listens on 127.0.0.1 (a port of the system's choice) and prints "ready <port>"; it
appends "<stream> <statement>" to the file named by its argument for each statement it runs,
and "<stream> hung up after <seconds>" when a client closes a held answer.

    streams_server.py LOG
"""

import json
import select
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
STREAMS = {}
COUNTER = [0]
LOG = None


def log(line):
    with LOCK:
        LOG.write(line + "\n")


def rows_of(sql):
    """One row holding the statement's text; the catalogue reads find nothing."""
    upper = sql.upper()
    if "SQLITE_MASTER" in upper or "PRAGMA" in upper:
        return {"cols": [], "rows": [], "affected_row_count": 0, "last_insert_rowid": None}
    return {"cols": [{"name": "sql", "decltype": "TEXT"}],
            "rows": [[{"type": "text", "value": sql}]],
            "affected_row_count": 0, "last_insert_rowid": None}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def hold(self, baton):
        """Waits 30 s, or until the client hangs up; whether it is still there."""
        started = time.monotonic()
        while time.monotonic() - started < 30:
            readable, _, _ = select.select([self.connection], [], [], 0.1)
            if readable and not self.connection.recv(1, socket.MSG_PEEK):
                log("%s hung up after %.1f" % (baton, time.monotonic() - started))
                return False
        return True

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        if self.path != "/v3/pipeline":
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with LOCK:
            baton = body.get("baton")
            if not baton:
                COUNTER[0] += 1
                baton = "s%d" % COUNTER[0]
                STREAMS[baton] = {"open": False}
        stream, results, closed = STREAMS[baton], [], False
        for request in body["requests"]:
            if request["type"] == "batch":
                step_results, step_errors = [], []
                for step in request["batch"]["steps"]:
                    sql = step["stmt"]["sql"]
                    log("%s %s" % (baton, sql))
                    word = sql.strip().split(" ")[0].upper()
                    if word == "BEGIN":
                        stream["open"] = True
                    elif word in ("COMMIT", "ROLLBACK"):
                        stream["open"] = False
                    elif word == "SLOW" and not self.hold(baton):
                        return
                    step_results.append(rows_of(sql))
                    step_errors.append(None)
                results.append({"type": "ok", "response": {"type": "batch", "result": {
                    "step_results": step_results, "step_errors": step_errors}}})
            elif request["type"] == "get_autocommit":
                results.append({"type": "ok", "response": {
                    "type": "get_autocommit", "is_autocommit": not stream["open"]}})
            elif request["type"] == "close":
                closed = True
                results.append({"type": "ok", "response": {"type": "close"}})
        out = json.dumps({"baton": None if closed else baton, "base_url": None,
                          "results": results}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)


def main():
    global LOG
    LOG = open(sys.argv[1], "a", buffering=1)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("ready", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
