#!/usr/bin/env python3
"""A RESP peer of our own, for the replies no real Redis sends.

It answers the handshake of a connection (HELLO, AUTH, CLIENT, SELECT, ROLE, INFO, PING) like
a small standalone server; once the file named by --switch exists (made when the tab is open),
it answers every command with RESP3 push frames only (">3 message ch ..."), as a server that
misbehaves would.

It prints its port on the first line of stdout, then one line per command it receives.
"""

import argparse
import os
import socket
import threading


def bulk(s):
    b = s.encode()
    return b"$%d\r\n%s\r\n" % (len(b), b)


def push(channel, text):
    return b">3\r\n" + bulk("message") + bulk(channel) + bulk(text)


def read_command(f):
    line = f.readline()
    if not line:
        raise EOFError
    if not line.startswith(b"*"):
        return line.strip().decode(errors="replace").split()
    parts = []
    for _ in range(int(line[1:])):
        n = int(f.readline()[1:])
        parts.append(f.read(n + 2)[:-2].decode(errors="replace"))
    return parts


def answer(cmd):
    name = cmd[0].upper() if cmd else ""
    if name == "HELLO":
        return (b"%7\r\n" + bulk("server") + bulk("redis") + bulk("version") + bulk("7.2.0")
                + bulk("proto") + b":3\r\n" + bulk("id") + b":1\r\n" + bulk("mode")
                + bulk("standalone") + bulk("role") + bulk("master") + bulk("modules") + b"*0\r\n")
    if name == "ROLE":
        return b"*3\r\n" + bulk("master") + b":0\r\n*0\r\n"
    if name == "INFO":
        return bulk("# Server\r\nredis_version:7.2.0\r\nredis_mode:standalone\r\n"
                    "# Cluster\r\ncluster_enabled:0\r\n")
    if name == "PING":
        return b"+PONG\r\n"
    if name in ("DBSIZE",):
        return b":0\r\n"
    if name == "SCAN":
        return b"*2\r\n" + bulk("0") + b"*0\r\n"
    if name == "CONFIG":
        return b"*0\r\n"
    return b"+OK\r\n"


def serve(conn, args, lock):
    f = conn.makefile("rb")
    try:
        while True:
            cmd = read_command(f)
            with lock:
                print("command " + " ".join(cmd), flush=True)
            if args.switch and os.path.exists(args.switch):
                conn.sendall(push("ch", "first") + push("ch", "second"))
            else:
                conn.sendall(answer(cmd))
    except (EOFError, ConnectionError, OSError, ValueError):
        pass
    finally:
        conn.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--switch", default="", help="a file whose existence turns on the pushes")
    args = p.parse_args()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    lock = threading.Lock()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, args, lock), daemon=True).start()


if __name__ == "__main__":
    main()
