#!/usr/bin/env python3
"""TCP peers that are no SSH server, for the connect path's fault runs: each listens on
127.0.0.1 and misbehaves in its own way with every connection. No real server can be made to
do these things. Prints "NAME PORT" per peer (one line each, then "ready") and serves until
killed.

  random   sends random bytes, endlessly
  endless  sends "SSH-2.0-" and then one banner line that never ends
  garbage  sends a valid banner, then random bytes
  silent   accepts and never sends a byte
  closing  closes each connection at once
"""

import os
import socket
import sys
import threading
import time

PEERS = ["random", "endless", "garbage", "silent", "closing"]


def serve(kind, client):
    try:
        if kind == "closing":
            return
        if kind == "silent":
            while client.recv(65536):
                pass
            return
        if kind == "endless":
            client.sendall(b"SSH-2.0-")
            while True:
                client.sendall(b"x" * 4096)
                time.sleep(0.001)
        if kind == "garbage":
            client.sendall(b"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n")
        while True:
            client.sendall(os.urandom(4096))
            time.sleep(0.001)
    except OSError:
        pass
    finally:
        client.close()


def listen(kind, port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    return listener


def accept_loop(kind, listener):
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(kind, client), daemon=True).start()


def main():
    # An optional first port: the peers then take it and the ones after it, in the order above.
    base = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    for i, kind in enumerate(PEERS):
        listener = listen(kind, base + i if base else 0)
        print(kind, listener.getsockname()[1], flush=True)
        threading.Thread(target=accept_loop, args=(kind, listener), daemon=True).start()
    print("ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main())
