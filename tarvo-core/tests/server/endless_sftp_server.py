#!/usr/bin/env python3
"""A misbehaving SFTP version 3 server of our own, on stdin/stdout, for the tests of a listing
that never ends: no real server can be made to answer READDIR without end. sshd runs it as the
SFTP subsystem of a test's own sshd.

The tree is made up: "/" holds the folders "endless" and "small"; "small" holds three files;
"endless" answers every READDIR with another batch of 100 names and never with the end, each
after a pause of 10 ms (about 10,000 names a second, so that a test sees the listing run).
Every other request is refused. Each OPENDIR and CLOSE, and every 100th batch, is written as one line
to the log file named by the first argument ("open H PATH", "names H N", "close H N", with N
the names sent on that handle so far), so that a test sees from outside what the client did.
"""

import struct
import sys
import time

OK, EOF, NO_SUCH_FILE, UNSUPPORTED = 0, 1, 2, 8
INIT, OPEN, CLOSE, LSTAT, FSTAT, OPENDIR, READDIR, REALPATH, STAT = 1, 3, 4, 7, 8, 11, 12, 16, 17
VERSION, STATUS, HANDLE, NAME, ATTRS = 2, 101, 102, 104, 105
SIZE, PERMISSIONS, ACMODTIME = 0x1, 0x4, 0x8
BATCH = 100
PAUSE = 0.01

FOLDERS = {b"/": [b"endless", b"small"], b"/small": [b"a.txt", b"b.txt", b"c.txt"]}
ENDLESS = b"/endless"


def u32(v):
    return struct.pack(">I", v)


def string(b):
    return u32(len(b)) + b


def attrs(is_dir, size=0):
    mode = 0o40755 if is_dir else 0o100644
    return u32(SIZE | PERMISSIONS | ACMODTIME) + struct.pack(">Q", size) + u32(mode) + u32(0) * 2


def normal(path):
    parts = []
    for p in path.split(b"/"):
        if p in (b"", b"."):
            continue
        if p == b"..":
            if parts:
                parts.pop()
            continue
        parts.append(p)
    return b"/" + b"/".join(parts)


class Server:
    def __init__(self, log):
        self.log = log
        self.handles = {}  # handle -> [path, names sent, done]
        self.next = 0
        self.out = sys.stdout.buffer
        self.inp = sys.stdin.buffer

    def note(self, line):
        self.log.write(line + "\n")
        self.log.flush()

    def send(self, kind, body):
        self.out.write(u32(len(body) + 1) + bytes([kind]) + body)
        self.out.flush()

    def status(self, rid, code, text=b""):
        self.send(STATUS, u32(rid) + u32(code) + string(text) + string(b""))

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.inp.read(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def run(self):
        while True:
            (n,) = struct.unpack(">I", self.read_exact(4))
            packet = self.read_exact(n)
            self.dispatch(packet[0], packet[1:])

    def path_of(self, body):
        (n,) = struct.unpack_from(">I", body, 4)
        return normal(body[8 : 8 + n])

    def dispatch(self, kind, body):
        if kind == INIT:
            self.send(VERSION, u32(3))
            return
        (rid,) = struct.unpack_from(">I", body, 0)
        if kind == REALPATH:
            path = self.path_of(body)
            self.send(NAME, u32(rid) + u32(1) + string(path) + string(path) + attrs(True))
        elif kind in (STAT, LSTAT):
            path = self.path_of(body)
            if path in FOLDERS or path == ENDLESS:
                self.send(ATTRS, u32(rid) + attrs(True))
            else:
                self.status(rid, NO_SUCH_FILE, b"No such file")
        elif kind == OPENDIR:
            path = self.path_of(body)
            if path not in FOLDERS and path != ENDLESS:
                self.status(rid, NO_SUCH_FILE, b"No such file")
                return
            handle = b"h%d" % self.next
            self.next += 1
            self.handles[handle] = [path, 0, False]
            self.note("open %s %s" % (handle.decode(), path.decode()))
            self.send(HANDLE, u32(rid) + string(handle))
        elif kind == READDIR:
            handle = self.path_of_handle(body)
            entry = self.handles.get(handle)
            if entry is None:
                self.status(rid, NO_SUCH_FILE, b"No such handle")
            elif entry[0] == ENDLESS:
                self.endless_batch(rid, handle, entry)
            elif entry[2]:
                self.status(rid, EOF, b"End of folder")
            else:
                entry[2] = True
                names = FOLDERS[entry[0]]
                body = u32(rid) + u32(len(names))
                for name in names:
                    is_dir = entry[0] == b"/"
                    body += string(name) + string(name) + attrs(is_dir, 0 if is_dir else 5)
                self.send(NAME, body)
        elif kind == CLOSE:
            handle = self.path_of_handle(body)
            entry = self.handles.pop(handle, None)
            if entry is None:
                self.status(rid, NO_SUCH_FILE, b"No such handle")
                return
            self.note("close %s %d" % (handle.decode(), entry[1]))
            self.status(rid, OK)
        else:
            self.status(rid, UNSUPPORTED, b"Not served here")

    def path_of_handle(self, body):
        (n,) = struct.unpack_from(">I", body, 4)
        return body[8 : 8 + n]

    def endless_batch(self, rid, handle, entry):
        time.sleep(PAUSE)
        first = entry[1]
        parts = [u32(rid), u32(BATCH)]
        file_attrs = attrs(False, 1024)
        for i in range(first, first + BATCH):
            name = b"file-%09d" % i
            parts.append(string(name) + string(name) + file_attrs)
        entry[1] += BATCH
        self.send(NAME, b"".join(parts))
        if (entry[1] // BATCH) % 100 == 0:
            self.note("names %s %d" % (handle.decode(), entry[1]))


def main():
    with open(sys.argv[1], "a") as log:
        try:
            Server(log).run()
        except (EOFError, BrokenPipeError):
            pass


if __name__ == "__main__":
    main()
