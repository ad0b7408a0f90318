#!/usr/bin/env python3
"""An SFTP version 3 server on stdin/stdout that serves this machine's files as they are and
adds, to the listing of any folder holding a file ".listed-names", the names written in it:
names a real server would never send ("../x", "a/../../x", "/abs", control characters,
invalid UTF-8). sshd runs it as the SFTP subsystem of one test port.

Each line of ".listed-names" is "f NAME" (a file) or "d NAME" (a folder), NAME in the
escapes of a Python bytes literal (\\x1b, \\n, \\xff). A listed file reads as
b"listed " + NAME + b"\\n"; a listed folder holds one such file, "inner.txt". Only the exact
path the client builds (folder + "/" + NAME) reaches them; everything else is the real file
system, so uploads, downloads and listings of ordinary folders work as on any server.
"""

import codecs
import os
import stat
import struct
import sys

NAMES_FILE = b".listed-names"

OK, EOF, NO_SUCH_FILE, PERMISSION_DENIED, FAILURE, BAD_MESSAGE, UNSUPPORTED = 0, 1, 2, 3, 4, 5, 8
SIZE, UIDGID, PERMISSIONS, ACMODTIME = 0x1, 0x2, 0x4, 0x8
F_READ, F_WRITE, F_APPEND, F_CREAT, F_TRUNC, F_EXCL = 0x1, 0x2, 0x4, 0x8, 0x10, 0x20


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def u32(self):
        (v,) = struct.unpack_from(">I", self.data, self.at)
        self.at += 4
        return v

    def u64(self):
        (v,) = struct.unpack_from(">Q", self.data, self.at)
        self.at += 8
        return v

    def string(self):
        n = self.u32()
        v = self.data[self.at : self.at + n]
        self.at += n
        return v

    def attrs(self):
        flags = self.u32()
        out = {}
        if flags & SIZE:
            out["size"] = self.u64()
        if flags & UIDGID:
            out["uid"], out["gid"] = self.u32(), self.u32()
        if flags & PERMISSIONS:
            out["mode"] = self.u32()
        if flags & ACMODTIME:
            out["atime"], out["mtime"] = self.u32(), self.u32()
        return out


def u32(v):
    return struct.pack(">I", v)


def string(b):
    return u32(len(b)) + b


def attrs_of(st):
    return (
        u32(SIZE | UIDGID | PERMISSIONS | ACMODTIME)
        + struct.pack(">Q", st.st_size)
        + u32(st.st_uid)
        + u32(st.st_gid)
        + u32(st.st_mode)
        + u32(int(st.st_atime))
        + u32(int(st.st_mtime))
    )


def listed_attrs(is_dir, size):
    mode = (stat.S_IFDIR | 0o755) if is_dir else (stat.S_IFREG | 0o644)
    return u32(SIZE | PERMISSIONS | ACMODTIME) + struct.pack(">Q", size) + u32(mode) + u32(0) * 2


def content_of(name):
    return b"listed " + name + b"\n"


class Server:
    def __init__(self):
        self.handles = {}
        self.next_handle = 0
        self.out = sys.stdout.buffer

    # --- the listed names ---

    @staticmethod
    def listed(folder):
        """The (name, is_dir) pairs that `folder`'s names file adds."""
        try:
            with open(os.path.join(folder, NAMES_FILE), "rb") as f:
                lines = f.read().splitlines()
        except OSError:
            return []
        out = []
        for line in lines:
            if len(line) > 2 and line[:2] in (b"f ", b"d "):
                out.append((codecs.escape_decode(line[2:])[0], line[:1] == b"d"))
        return out

    def virtual(self, path):
        """What a listed path is: ("file", bytes), ("dir", [names]) or None."""
        for cut in range(len(path)):
            if path[cut : cut + 1] != b"/":
                continue
            folder, name = path[:cut] or b"/", path[cut + 1 :]
            for listed, is_dir in self.listed(folder):
                if name == listed:
                    return ("dir", [b"inner.txt"]) if is_dir else ("file", content_of(name))
                if is_dir and name == listed + b"/inner.txt":
                    return ("file", content_of(b"inner.txt"))
        return None

    # --- replies ---

    def send(self, kind, body):
        self.out.write(u32(len(body) + 1) + bytes([kind]) + body)
        self.out.flush()

    def status(self, rid, code, text=b""):
        self.send(101, u32(rid) + u32(code) + string(text) + string(b""))

    def error(self, rid, e):
        code = {2: NO_SUCH_FILE, 13: PERMISSION_DENIED, 1: PERMISSION_DENIED}.get(e.errno, FAILURE)
        self.status(rid, code, os.strerror(e.errno).encode())

    def handle(self, rid, value):
        self.next_handle += 1
        h = str(self.next_handle).encode()
        self.handles[h] = value
        self.send(102, u32(rid) + string(h))

    # --- requests ---

    def run(self):
        data = sys.stdin.buffer
        while True:
            head = data.read(4)
            if len(head) < 4:
                return
            (n,) = struct.unpack(">I", head)
            packet = data.read(n)
            if len(packet) < n:
                return
            self.dispatch(packet[0], Reader(packet[1:]))

    def dispatch(self, kind, r):
        if kind == 1:  # INIT
            self.send(2, u32(3) + string(b"posix-rename@openssh.com") + string(b"1"))
            return
        rid = r.u32()
        op = {
            3: self.open,
            4: self.close,
            5: self.read,
            6: self.write,
            7: self.lstat,
            8: self.fstat,
            9: self.setstat,
            10: self.fsetstat,
            11: self.opendir,
            12: self.readdir,
            13: lambda rid, r: self.simple(rid, os.unlink, r.string()),
            14: lambda rid, r: self.simple(rid, os.mkdir, r.string()),
            15: lambda rid, r: self.simple(rid, os.rmdir, r.string()),
            16: self.realpath,
            17: self.stat,
            18: self.rename,
            19: self.readlink,
            200: self.extended,
        }.get(kind)
        if op is None:
            self.status(rid, UNSUPPORTED, b"unsupported")
            return
        try:
            op(rid, r)
        except OSError as e:
            self.error(rid, e)

    def simple(self, rid, fn, *args):
        fn(*args)
        self.status(rid, OK)

    def open(self, rid, r):
        path, flags = r.string(), r.u32()
        found = self.virtual(path)
        if found and found[0] == "file" and not flags & F_WRITE:
            self.handle(rid, ("mem", found[1]))
            return
        mode = os.O_RDWR if flags & F_READ and flags & F_WRITE else os.O_WRONLY if flags & F_WRITE else os.O_RDONLY
        mode |= (os.O_CREAT if flags & F_CREAT else 0) | (os.O_TRUNC if flags & F_TRUNC else 0)
        mode |= (os.O_EXCL if flags & F_EXCL else 0) | (os.O_APPEND if flags & F_APPEND else 0)
        self.handle(rid, ("fd", os.open(path, mode, 0o644)))

    def close(self, rid, r):
        value = self.handles.pop(r.string(), None)
        if value is None:
            self.status(rid, FAILURE, b"bad handle")
            return
        if value[0] == "fd":
            os.close(value[1])
        self.status(rid, OK)

    def read(self, rid, r):
        value, offset, length = self.handles.get(r.string()), r.u64(), r.u32()
        if value is None:
            self.status(rid, FAILURE, b"bad handle")
            return
        chunk = value[1][offset : offset + length] if value[0] == "mem" else os.pread(value[1], length, offset)
        if not chunk:
            self.status(rid, EOF, b"end of file")
            return
        self.send(103, u32(rid) + string(chunk))

    def write(self, rid, r):
        value, offset, chunk = self.handles.get(r.string()), r.u64(), r.string()
        if value is None or value[0] != "fd":
            self.status(rid, FAILURE, b"bad handle")
            return
        os.pwrite(value[1], chunk, offset)
        self.status(rid, OK)

    def attrs_reply(self, rid, path, follow):
        found = self.virtual(path)
        if found:
            size = len(found[1]) if found[0] == "file" else 4096
            self.send(105, u32(rid) + listed_attrs(found[0] == "dir", size))
            return
        st = os.stat(path) if follow else os.lstat(path)
        self.send(105, u32(rid) + attrs_of(st))

    def lstat(self, rid, r):
        self.attrs_reply(rid, r.string(), False)

    def stat(self, rid, r):
        self.attrs_reply(rid, r.string(), True)

    def fstat(self, rid, r):
        value = self.handles.get(r.string())
        if value is None or value[0] not in ("fd",):
            self.status(rid, FAILURE, b"bad handle")
            return
        self.send(105, u32(rid) + attrs_of(os.fstat(value[1])))

    def apply(self, target, a, chmod, chown, utime):
        if "mode" in a:
            chmod(target, a["mode"] & 0o7777)
        if "uid" in a:
            chown(target, a["uid"], a["gid"])
        if "mtime" in a:
            utime(target, (a["atime"], a["mtime"]))

    def setstat(self, rid, r):
        path, a = r.string(), r.attrs()
        if "size" in a:
            os.truncate(path, a["size"])
        self.apply(path, a, os.chmod, os.chown, os.utime)
        self.status(rid, OK)

    def fsetstat(self, rid, r):
        value, a = self.handles.get(r.string()), r.attrs()
        if value is None or value[0] != "fd":
            self.status(rid, FAILURE, b"bad handle")
            return
        fd = value[1]
        if "size" in a:
            os.ftruncate(fd, a["size"])
        self.apply(fd, a, os.fchmod, os.fchown, lambda f, t: os.utime(f, t))
        self.status(rid, OK)

    def opendir(self, rid, r):
        path = r.string()
        found = self.virtual(path)
        if found and found[0] == "dir":
            entries = [(n, listed_attrs(False, len(content_of(n)))) for n in found[1]]
        else:
            entries = [(b".", attrs_of(os.stat(path))), (b"..", attrs_of(os.stat(os.path.join(path, b".."))))]
            for name in os.listdir(path):
                if name == NAMES_FILE:
                    continue
                try:
                    entries.append((name, attrs_of(os.lstat(os.path.join(path, name)))))
                except OSError:
                    pass
            entries += [(n, listed_attrs(d, 4096 if d else len(content_of(n)))) for n, d in self.listed(path)]
        self.handle(rid, ("dir", entries))

    def readdir(self, rid, r):
        h = r.string()
        value = self.handles.get(h)
        if value is None or value[0] != "dir":
            self.status(rid, FAILURE, b"bad handle")
            return
        batch, rest = value[1][:100], value[1][100:]
        if not batch:
            self.status(rid, EOF, b"end of folder")
            return
        self.handles[h] = ("dir", rest)
        body = u32(rid) + u32(len(batch))
        for name, a in batch:
            body += string(name) + string(name) + a
        self.send(104, body)

    def realpath(self, rid, r):
        path = os.path.realpath(r.string() or b".")
        self.send(104, u32(rid) + u32(1) + string(path) + string(path) + u32(0))

    def rename(self, rid, r):
        old, new = r.string(), r.string()
        if os.path.lexists(new):
            self.status(rid, FAILURE, b"target exists")
            return
        os.rename(old, new)
        self.status(rid, OK)

    def readlink(self, rid, r):
        target = os.readlink(r.string())
        self.send(104, u32(rid) + u32(1) + string(target) + string(target) + u32(0))

    def extended(self, rid, r):
        name = r.string()
        if name == b"posix-rename@openssh.com":
            old, new = r.string(), r.string()
            os.replace(old, new)
            self.status(rid, OK)
            return
        self.status(rid, UNSUPPORTED, b"unsupported")


if __name__ == "__main__":
    os.chdir(os.path.expanduser("~"))
    Server().run()
