#!/usr/bin/env python3
"""A Redis stand-in whose key scan never ends: SCAN c answers cursor c+1, never 0, with one key
(k<cursor>) behind every 3000 cursors and none otherwise, as a huge key space of few matching
keys looks, or a server gone wrong. No real server can be made to scan for ever, so the window
test of the key grid runs against this. It listens on 127.0.0.1 (a port of the system's
choice), prints "ready <port>", answers the few commands a connection and a key page send, and
appends the cursor of each SCAN it gets to the file named by its argument.

    endless_scan_server.py SCAN_LOG
"""

import socket
import sys
import threading

EVERY = 3000


def bulk(text):
    return b"$%d\r\n%s\r\n" % (len(text), text)


def commands(buf):
    """The whole commands at the head of `buf` (RESP arrays of bulk strings), and the rest."""
    out = []
    while buf.startswith(b"*"):
        end = buf.find(b"\r\n")
        if end < 0:
            break
        count, pos, args = int(buf[1:end]), end + 2, []
        for _ in range(count):
            end = buf.find(b"\r\n", pos)
            if end < 0:
                return out, buf
            size = int(buf[pos + 1:end])
            start = end + 2
            if len(buf) < start + size + 2:
                return out, buf
            args.append(buf[start:start + size])
            pos = start + size + 2
        if len(args) < count:
            break
        out.append(args)
        buf = buf[pos:]
    return out, buf


class Server:
    def __init__(self, log_path):
        self.log = open(log_path, "a", buffering=1)
        self.lock = threading.Lock()

    def answer(self, c):
        name = c[0].upper()
        if name == b"ROLE":
            return b"*3\r\n$6\r\nmaster\r\n:0\r\n*0\r\n"
        if name == b"INFO":
            return bulk(b"redis_version:7.2.4\r\ncluster_enabled:0\r\n# Keyspace\r\n"
                        b"db0:keys=1000000,expires=0,avg_ttl=0\r\n")
        if name == b"PING":
            return b"+PONG\r\n"
        if name == b"DBSIZE":
            return b":1000000\r\n"
        if name == b"TYPE":
            return b"+string\r\n"
        if name in (b"PTTL", b"MEMORY"):
            return b":-1\r\n"
        if name == b"CONFIG":
            return b"*2\r\n" + bulk(b"databases") + bulk(b"16")
        if name == b"SCAN":
            with self.lock:
                self.log.write(c[1].decode() + "\n")
            after = int(c[1]) + 1
            keys = b"*1\r\n" + bulk(b"k%d" % after) if after % EVERY == 0 else b"*0\r\n"
            return b"*2\r\n" + bulk(str(after).encode()) + keys
        return b"+OK\r\n"

    def session(self, conn):
        buf = b""
        with conn:
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                got, buf = commands(buf + data)
                out = b"".join(self.answer(c) for c in got)
                if out:
                    conn.sendall(out)


def main():
    server = Server(sys.argv[1])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("ready", listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=server.session, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
