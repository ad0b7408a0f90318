#!/usr/bin/env python3
"""A MongoDB wire peer of our own, for the replies no real server sends.

It answers the handshake and the catalogue like a small server with one database ("shop")
holding one collection ("orders"), and answers the command named by --fault in the way the
fault names:

  long-document  a 30-byte OP_MSG whose body document says it is 2^31-1 bytes long
  section-kind-7 an OP_MSG whose section is of kind 7
  deep           a reply nested --depth levels, without "ok"
  deep-find      a find whose first document is nested --depth levels
  endless        a cursor whose every getMore brings another batch (ended after --limit)
  open-count     an aggregate (a count's) whose first batch holds the count and whose cursor
                 is left open
  ns-number      a cursor (of find, getMore, aggregate or listCollections) whose namespace is
                 a number, not a string
  write-errors   a write (insert, update, delete) whose writeErrors hold entries of the wrong
                 types and an index past the operations sent
  upserted       an update whose upserted entries lack their _id or their index

It prints its port on the first line of stdout, then one line per command it receives
("command NAME"), flushed, so that a test or a person can see what the client asked.
"""

import argparse
import socket
import struct
import sys
import threading

OP_REPLY, OP_QUERY, OP_MSG = 1, 2004, 2013


def cstring(s):
    return s.encode() + b"\x00"


def element(key, value):
    k = cstring(key)
    if isinstance(value, bool):
        return b"\x08" + k + (b"\x01" if value else b"\x00")
    if isinstance(value, int):
        if -(2**31) <= value < 2**31:
            return b"\x10" + k + struct.pack("<i", value)
        return b"\x12" + k + struct.pack("<q", value)
    if isinstance(value, Int64):
        return b"\x12" + k + struct.pack("<q", value.v)
    if isinstance(value, float):
        return b"\x01" + k + struct.pack("<d", value)
    if isinstance(value, str):
        b = value.encode()
        return b"\x02" + k + struct.pack("<i", len(b) + 1) + b + b"\x00"
    if isinstance(value, dict):
        return b"\x03" + k + document(value)
    if isinstance(value, list):
        return b"\x04" + k + document({str(i): v for i, v in enumerate(value)})
    if isinstance(value, Raw):
        return b"\x03" + k + value.b
    raise TypeError(type(value))


class Int64:
    def __init__(self, v):
        self.v = v


class Raw:
    """A document already encoded."""

    def __init__(self, b):
        self.b = b


def document(fields):
    body = b"".join(element(k, v) for k, v in fields.items())
    return struct.pack("<i", len(body) + 5) + body + b"\x00"


def nested(depth):
    """{"a": {"a": ... {}}} nested `depth` levels, built without copying it `depth` times."""
    sizes = [5 + 8 * (depth - i) for i in range(depth)]
    head = b"".join(struct.pack("<i", s) + b"\x03a\x00" for s in sizes)
    return head + document({}) + b"\x00" * depth


def parse_document(b):
    """The top level of a document: names and simple values, enough to read commands."""
    out, at, end = {}, 4, struct.unpack_from("<i", b, 0)[0] - 1
    while at < end:
        t = b[at]
        z = b.index(b"\x00", at + 1)
        key = b[at + 1 : z].decode()
        at = z + 1
        if t in (0x01, 0x09, 0x11, 0x12):
            out[key] = struct.unpack_from("<q" if t != 0x01 else "<d", b, at)[0]
            at += 8
        elif t == 0x10:
            out[key] = struct.unpack_from("<i", b, at)[0]
            at += 4
        elif t == 0x08:
            out[key] = b[at] == 1
            at += 1
        elif t in (0x02, 0x0D, 0x0E):
            n = struct.unpack_from("<i", b, at)[0]
            out[key] = b[at + 4 : at + 3 + n].decode(errors="replace")
            at += 4 + n
        elif t in (0x03, 0x04):
            n = struct.unpack_from("<i", b, at)[0]
            out[key] = {}
            at += n
        elif t == 0x05:
            at += 5 + struct.unpack_from("<i", b, at)[0]
        elif t == 0x07:
            at += 12
        elif t in (0x0A, 0x06, 0x7F, 0xFF):
            out[key] = None
        else:
            break
    return out


def read_exact(conn, n):
    buf = b""
    while len(buf) < n:
        chunk = conn.recv(n - len(buf))
        if not chunk:
            raise EOFError
        buf += chunk
    return buf


def hello_reply():
    return {
        "ismaster": True,
        "isWritablePrimary": True,
        "helloOk": True,
        "maxBsonObjectSize": 16777216,
        "maxMessageSizeBytes": 48000000,
        "maxWriteBatchSize": 100000,
        "minWireVersion": 0,
        "maxWireVersion": 13,
        "ok": 1.0,
    }


class Peer:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.getmores = 0

    def log(self, line):
        with self.lock:
            print(line, flush=True)

    def msg(self, request_id, body, raw=None):
        payload = raw if raw is not None else b"\x00\x00\x00\x00\x00" + document(body)
        header = struct.pack("<iiii", 16 + len(payload), 0, request_id, OP_MSG)
        return header + payload

    def reply(self, request_id, body):
        payload = struct.pack("<iqii", 0, 0, 0, 1) + document(body)
        return struct.pack("<iiii", 16 + len(payload), 0, request_id, OP_REPLY) + payload

    def answer(self, name, cmd):
        """The reply body of a command (a dict), or raw OP_MSG payload bytes."""
        fault = self.args.fault if name == self.args.command else None
        if fault == "long-document":
            # 30 bytes in all: header, flags, kind 0, then a document that says 2^31-1 bytes.
            return ("raw", b"\x00\x00\x00\x00\x00" + struct.pack("<i", 2**31 - 1) + b"\x10a\x00\x00\x00")
        if fault == "section-kind-7":
            return ("raw", b"\x00\x00\x00\x00\x07" + document({"ok": 1.0}))
        if fault == "deep":
            return ("raw", b"\x00\x00\x00\x00\x00" + document({"databases": Raw(nested(self.args.depth))}))
        if name in ("insert", "update", "delete"):
            if fault == "write-errors":
                return {"n": 1, "writeErrors": [{"index": "x", "code": "y"}, 5,
                                                {"index": 99, "code": 11000, "errmsg": 7},
                                                {"index": -1, "code": 2, "errmsg": "bad"}],
                        "ok": 1.0}
            if fault == "upserted":
                return {"n": 1, "nModified": 0,
                        "upserted": [{"index": 0}, {"_id": 3}, {"index": "0", "_id": 4}, 9],
                        "ok": 1.0}
            return {"n": 1, "nModified": 1, "ok": 1.0}
        if name in ("hello", "ismaster", "isMaster"):
            return hello_reply()
        if name == "listDatabases":
            return {"databases": [{"name": "shop", "sizeOnDisk": 4096, "empty": False}],
                    "totalSize": 4096, "ok": 1.0}
        if name == "listCollections":
            return {"cursor": {"id": Int64(0), "ns": self.cursor_ns(name, "shop.$cmd.listCollections"),
                               "firstBatch": [{"name": "orders", "type": "collection",
                                               "options": {}, "info": {"readOnly": False}}]},
                    "ok": 1.0}
        if name == "find":
            if fault == "deep-find":
                first = [Raw(nested(self.args.depth))]
            else:
                first = [self.order(i) for i in range(2)]
            cursor_id = 42 if fault == "endless" else 0
            return {"cursor": {"id": Int64(cursor_id), "ns": self.cursor_ns(name, "shop.orders"), "firstBatch": first},
                    "ok": 1.0}
        if name == "getMore":
            with self.lock:
                self.getmores += 1
                n = self.getmores
            cursor_id = 42 if n < self.args.limit else 0
            return {"cursor": {"id": Int64(cursor_id), "ns": self.cursor_ns(name, "shop.orders"),
                               "nextBatch": [self.order(n * 100 + i) for i in range(100)]},
                    "ok": 1.0}
        if name == "killCursors":
            return {"cursorsKilled": [Int64(42)], "cursorsNotFound": [], "cursorsAlive": [],
                    "cursorsUnknown": [], "ok": 1.0}
        if name == "count":
            return {"n": 2, "ok": 1.0}
        if name == "aggregate":
            cursor_id = 42 if fault == "open-count" else 0
            return {"cursor": {"id": Int64(cursor_id), "ns": self.cursor_ns(name, "shop.orders"),
                               "firstBatch": [{"_id": 1, "n": 7}]},
                    "ok": 1.0}
        return {"ok": 1.0}

    def cursor_ns(self, name, ns):
        return 5 if self.args.fault == "ns-number" and name == self.args.command else ns

    def order(self, i):
        return {"_id": i, "item": "widget", "note": "x" * 900}

    def serve(self, conn):
        try:
            while True:
                header = read_exact(conn, 16)
                length, request_id, _, opcode = struct.unpack("<iiii", header)
                body = read_exact(conn, length - 16)
                if opcode == OP_QUERY:
                    z = body.index(b"\x00", 4)
                    at = z + 1 + 8
                    cmd = parse_document(body[at:])
                elif opcode == OP_MSG:
                    cmd = parse_document(body[5:])
                else:
                    return
                name = next(iter(cmd), "")
                self.log("command " + name)
                answer = self.answer(name, cmd)
                if isinstance(answer, tuple):
                    out = self.msg(request_id, None, raw=answer[1])
                elif opcode == OP_QUERY:
                    out = self.reply(request_id, answer)
                else:
                    out = self.msg(request_id, answer)
                conn.sendall(out)
        except (EOFError, ConnectionError, OSError):
            pass
        finally:
            conn.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--command", default="listDatabases", help="the command the fault answers")
    p.add_argument("--fault", default="none")
    p.add_argument("--depth", type=int, default=1_000_000)
    p.add_argument("--limit", type=int, default=2000, help="getMore answers before the end")
    args = p.parse_args()
    peer = Peer(args)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=peer.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
