#!/usr/bin/env python3
"""An InfluxDB 1.x stand-in whose SELECT answers never end: no real server sends more points than
a LIMIT asks for, so the window test of a measurement page runs against this. It listens on
127.0.0.1 (a port of the system's choice) and prints "ready <port>"; it answers /ping, SHOW
DATABASES, SHOW MEASUREMENTS (one database "metrics" with one measurement "cpu"), SHOW FIELD
KEYS and SELECT count(*) as a server would, and every other SELECT with one series whose points
go on, in chunks, until the client hangs up. For each such answer it appends a line
"closed <bytes sent>" to the file named by its argument once the client has closed it.

    endless_answer_server.py LOG
"""

import json
import socket
import sys
import threading
import urllib.parse

HEAD = b"HTTP/1.1 %s\r\nX-Influxdb-Version: 1.8.10\r\nContent-Type: application/json\r\n"


def answer(conn, body):
    data = json.dumps(body).encode()
    conn.sendall(HEAD % b"200 OK" + b"Content-Length: %d\r\n\r\n" % len(data) + data)


def series(name, columns, values):
    return {"results": [{"statement_id": 0,
                         "series": [{"name": name, "columns": columns, "values": values}]}]}


def chunk(conn, data):
    conn.sendall(b"%x\r\n" % len(data) + data + b"\r\n")


def endless(conn, log, lock):
    conn.sendall(HEAD % b"200 OK" + b"Transfer-Encoding: chunked\r\n\r\n")
    chunk(conn, b'{"results":[{"statement_id":0,"series":[{"name":"cpu",'
                b'"columns":["time","value"],"values":[')
    sent, point = 0, 0
    try:
        while True:
            rows = ",".join("[%d,%d.5]" % (1700000000000 + point + i, point + i)
                            for i in range(2000))
            data = ("," + rows if point else rows).encode()
            point += 2000
            chunk(conn, data)
            sent += len(data)
    except OSError:
        with lock:
            log.write("closed %d\n" % sent)


def session(conn, log, lock):
    buf = b""
    with conn:
        while True:
            while b"\r\n\r\n" not in buf:
                data = conn.recv(65536)
                if not data:
                    return
                buf += data
            head, buf = buf.split(b"\r\n\r\n", 1)
            path = head.split(b"\r\n")[0].split(b" ")[1].decode()
            if path.startswith("/ping"):
                conn.sendall(HEAD % b"204 No Content" + b"Content-Length: 0\r\n\r\n")
                continue
            query = urllib.parse.parse_qs(urllib.parse.urlparse(path).query).get("q", [""])[0]
            if query.startswith("SHOW DATABASES"):
                answer(conn, series("databases", ["name"], [["metrics"]]))
            elif query.startswith("SHOW MEASUREMENTS"):
                answer(conn, series("measurements", ["name"], [["cpu"]]))
            elif query.startswith("SHOW FIELD KEYS"):
                answer(conn, series("cpu", ["fieldKey", "fieldType"], [["value", "float"]]))
            elif query.startswith("SELECT count"):
                answer(conn, series("cpu", ["time", "count_value"], [[0, 1000000000]]))
            elif query.startswith("SELECT"):
                endless(conn, log, lock)
                return
            else:
                answer(conn, {"results": [{"statement_id": 0}]})


def main():
    log, lock = open(sys.argv[1], "a", buffering=1), threading.Lock()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("ready", listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=session, args=(conn, log, lock), daemon=True).start()


if __name__ == "__main__":
    main()
