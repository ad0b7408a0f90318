#!/usr/bin/python3
"""A misbehaving database server of our own, for the login tests: it speaks just enough of the
MySQL or PostgreSQL login to ask for the password as plain text, and writes every byte it
receives on the wire to a log, so that a test can tell whether the password reached it.
No real server can be made to do this over a connection without TLS.

  login_peer.py MODE LOG [CERT KEY]

prints the port it listens on (127.0.0.1) and serves connections one after another until it is
killed, or for 120 s. Bytes a client sends inside TLS go to LOG.tls instead of LOG.

Modes:
  mysql-clear      greeting without TLS; the login is switched to mysql_clear_password
  mysql-dialog     greeting without TLS; the login is switched to dialog, "Password: "
  mysql-tls-clear  greeting with TLS (CERT, KEY); switched to mysql_clear_password inside it
  mysql-odd        greeting without TLS, any login taken; a query that names one of the
                   faults of ODD_RESULTS is answered with that malformed result set (a row
                   shorter or longer than its columns, a value running past its packet, fewer
                   column definitions than counted, an unknown type), any other with OK
  pg-clear         refuses TLS ('N'), then asks for the password as plain text
  pg-md5-clear     refuses TLS, asks for an MD5 password, then for the plain one
  pg-split-clear   refuses TLS, sends an MD5 request and the first bytes of a plain-text
                   request together, and the rest of it after the client's answer
  pg-huge-row      logs in without a password, then answers every statement with a row whose
                   length says 2^31 bytes
  pg-copy-out      logs in without a password and answers statements with no rows, but one
  pg-copy-both     that names torvane_copy with a CopyOutResponse (or CopyBothResponse) and
                   then CopyData messages without end. LOG.closed is written when the client
                   closed the connection of the stream.
  pg-slow          logs in without a password and answers statements with no rows, but one
                   whose text names pg_sleep one byte a second, never finishing; it ignores the
                   CancelRequest. LOG.cancel is written when a CancelRequest came, LOG.closed
                   when the client closed the connection of the slow answer.
  pg-stall-cancel  as pg-slow, but the connection of a CancelRequest is held open and silent
                   after the request was read (a relay that stalls), until the client closes it.
"""
import select
import socket
import ssl
import struct
import sys
import threading
import time

MODE, LOG = sys.argv[1], sys.argv[2]
CERT = sys.argv[3] if len(sys.argv) > 3 else None
KEY = sys.argv[4] if len(sys.argv) > 4 else None


class Wire:
    """A connection whose received bytes are logged: on the wire, or inside TLS."""

    def __init__(self, sock):
        self.sock = sock
        self.log = LOG

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            with open(self.log, "ab") as f:
                f.write(chunk)
            data += chunk
        return data

    def send(self, data):
        self.sock.sendall(data)

    def start_tls(self):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(CERT, KEY)
        self.sock = ctx.wrap_socket(self.sock, server_side=True)
        self.log = LOG + ".tls"


# ----- MySQL -----

CLIENT_SSL = 0x800
CAPS = (0x1 | 0x2 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | (1 << 16) | (1 << 17) | (1 << 19))


def mysql_packet(seq, payload):
    return struct.pack("<I", len(payload))[:3] + bytes([seq & 0xFF]) + payload


def mysql_read(w):
    head = w.recv_exact(4)
    length = head[0] | (head[1] << 8) | (head[2] << 16)
    return head[3], w.recv_exact(length)


def mysql_ok(seq):
    return mysql_packet(seq, b"\x00\x00\x00\x02\x00\x00\x00")


def serve_mysql(w):
    tls = MODE == "mysql-tls-clear"
    caps = CAPS | (CLIENT_SSL if tls else 0)
    scramble = b"abcdefgh" + b"ijklmnopqrst"
    greeting = (b"\x0a" + b"5.5.5-10.11.0-MariaDB-peer\x00" + struct.pack("<I", 7)
                + scramble[:8] + b"\x00" + struct.pack("<H", caps & 0xFFFF) + b"\x2d"
                + struct.pack("<H", 2) + struct.pack("<H", caps >> 16) + bytes([21])
                + b"\x00" * 10 + scramble[8:] + b"\x00" + b"mysql_native_password\x00")
    w.send(mysql_packet(0, greeting))
    seq, login = mysql_read(w)
    if MODE == "mysql-odd":
        w.send(mysql_ok(seq + 1))
        serve_mysql_odd(w)
        return
    if tls and len(login) == 32:
        w.start_tls()
        seq, login = mysql_read(w)
    if MODE == "mysql-dialog":
        switch = b"\xfedialog\x00" + b"\x05Password: "
    else:
        switch = b"\xfemysql_clear_password\x00"
    w.send(mysql_packet(seq + 1, switch))
    seq, _answer = mysql_read(w)
    w.send(mysql_ok(seq + 1))
    while True:
        seq, command = mysql_read(w)
        if command[:1] == b"\x01":
            return
        w.send(mysql_ok(seq + 1))


def lenenc(n):
    if n < 251:
        return bytes([n])
    if n < 1 << 16:
        return b"\xfc" + struct.pack("<H", n)
    if n < 1 << 24:
        return b"\xfd" + struct.pack("<I", n)[:3]
    return b"\xfe" + struct.pack("<Q", n)


def lenstr(b):
    return lenenc(len(b)) + b


def column(name, kind=0xFD, decimals=0):
    return (lenstr(b"def") + lenstr(b"shop") + lenstr(b"t") + lenstr(b"t") + lenstr(name)
            + lenstr(name) + b"\x0c" + struct.pack("<HIBHB", 33, 64, kind, 0, decimals)
            + b"\x00\x00")


MYSQL_EOF = b"\xfe\x00\x00\x02\x00"

# Each fault: the column count, the column definitions and the rows, as packet payloads.
ODD_RESULTS = {
    b"odd_fewer_values": (2, [column(b"a"), column(b"b")], [lenstr(b"x")]),
    b"odd_more_values": (2, [column(b"a"), column(b"b")], [lenstr(b"x") * 3]),
    b"odd_value_past": (1, [column(b"a")], [lenenc(1000) + b"abc"]),
    b"odd_fewer_columns": (3, [column(b"a"), column(b"b")], [lenstr(b"x") * 3]),
    b"odd_type": (2, [column(b"a", 0xF3), column(b"b", 0xF6, 200)], [lenstr(b"x") + lenstr(b"1.5")]),
    b"odd_name_past": (1, [lenstr(b"def") + lenenc(200) + b"sh"], [lenstr(b"x")]),
}


def serve_mysql_odd(w):
    while True:
        seq, command = mysql_read(w)
        if command[:1] == b"\x01":
            return
        fault = next((k for k in ODD_RESULTS if k in command), None) if command[:1] == b"\x03" else None
        if fault is None:
            w.send(mysql_ok(seq + 1))
            continue
        count, columns, rows = ODD_RESULTS[fault]
        packets = [lenenc(count)] + columns + [MYSQL_EOF] + rows + [MYSQL_EOF]
        w.send(b"".join(mysql_packet(seq + 1 + i, p) for i, p in enumerate(packets)))


# ----- PostgreSQL -----

def pg_auth(code, extra=b""):
    return b"R" + struct.pack("!II", 8 + len(extra), code) + extra


def pg_read_message(w):
    kind = w.recv_exact(1)
    length = struct.unpack("!I", w.recv_exact(4))[0]
    return kind, w.recv_exact(length - 4)


def serve_pg(w):
    while True:
        length = struct.unpack("!I", w.recv_exact(4))[0]
        body = w.recv_exact(length - 4)
        if struct.unpack("!I", body[:4])[0] in (80877103, 80877104):  # TLS or GSS request
            w.send(b"N")
            continue
        if struct.unpack("!I", body[:4])[0] == 80877102:  # CancelRequest: heard, ignored
            with open(LOG + ".cancel", "ab") as f:
                f.write(body + b"\n")
            while MODE == "pg-stall-cancel" and w.sock.recv(4096):
                pass
            return
        break
    if MODE in ("pg-slow", "pg-stall-cancel", "pg-copy-out", "pg-copy-both"):
        serve_pg_slow(w)
        return
    if MODE == "pg-huge-row":
        serve_pg_huge_row(w)
        return
    clear = pg_auth(3)
    if MODE == "pg-md5-clear":
        w.send(pg_auth(5, b"salt"))
        pg_read_message(w)
        w.send(clear)
    elif MODE == "pg-split-clear":
        w.send(pg_auth(5, b"salt") + clear[:3])
        pg_read_message(w)
        time.sleep(0.2)
        w.send(clear[3:])
    else:
        w.send(clear)
    pg_read_message(w)
    w.send(pg_auth(0))
    fields = b"SFATAL\x00C28000\x00Mpeer is done\x00\x00"
    w.send(b"E" + struct.pack("!I", 4 + len(fields)) + fields)


def pg_message(kind, body=b""):
    return kind + struct.pack("!I", 4 + len(body)) + body


def serve_pg_huge_row(w):
    w.send(pg_auth(0))
    for name, value in ((b"server_version", b"15.0"), (b"client_encoding", b"UTF8"),
                        (b"standard_conforming_strings", b"on"), (b"integer_datetimes", b"on"),
                        (b"DateStyle", b"ISO, MDY")):
        w.send(pg_message(b"S", name + b"\x00" + value + b"\x00"))
    w.send(pg_message(b"K", struct.pack("!II", 1, 2)))
    w.send(pg_message(b"Z", b"I"))
    column = b"n\x00" + struct.pack("!IhIhih", 0, 0, 25, -1, -1, 0)
    description = pg_message(b"T", struct.pack("!h", 1) + column)
    huge = b"D" + struct.pack("!I", 1 << 31) + struct.pack("!h", 1) + b"x" * 64
    while True:
        kind, body = pg_read_message(w)
        if kind == b"X":
            return
        if kind == b"Q":
            w.send(description + huge)
        elif kind == b"P":
            w.send(pg_message(b"1"))
        elif kind == b"B":
            w.send(pg_message(b"2"))
        elif kind == b"D":
            if body[:1] == b"S":
                w.send(pg_message(b"t", struct.pack("!h", 0)))
            w.send(description)
        elif kind == b"E":
            w.send(huge)
        elif kind == b"S":
            w.send(pg_message(b"Z", b"I"))


def pg_login_ok(w):
    w.send(pg_auth(0))
    for name, value in ((b"server_version", b"15.0"), (b"client_encoding", b"UTF8"),
                        (b"standard_conforming_strings", b"on"), (b"integer_datetimes", b"on"),
                        (b"DateStyle", b"ISO, MDY")):
        w.send(pg_message(b"S", name + b"\x00" + value + b"\x00"))
    w.send(pg_message(b"K", struct.pack("!II", 1, 2)))
    w.send(pg_message(b"Z", b"I"))


def drip_forever(w):
    # A notice whose length says 1 MB, sent one byte a second: the client waits for all of it.
    notice = pg_message(b"N", b"x" * 1000000)
    for byte in notice:
        readable, _, _ = select.select([w.sock], [], [], 1.0)
        if readable and not w.sock.recv(4096):
            with open(LOG + ".closed", "ab") as f:
                f.write(b"closed\n")
            return
        try:
            w.send(bytes([byte]))
        except OSError:
            with open(LOG + ".closed", "ab") as f:
                f.write(b"closed\n")
            return


def stream_forever(w):
    # A COPY to the client that never ends: small CopyData messages as fast as they go.
    kind = b"H" if MODE == "pg-copy-out" else b"W"
    w.send(pg_message(kind, struct.pack("!bhh", 0, 1, 0)))
    rows = pg_message(b"d", b"row\n") * 256
    try:
        while True:
            # A client that shut the connection down is seen by its end of stream as well as
            # by a refused send (a shut-down socket may go on taking data without a reset).
            readable, writable, _ = select.select([w.sock], [w.sock], [], 1.0)
            if readable and not w.sock.recv(65536):
                raise OSError("the client closed the connection")
            if writable:
                w.send(rows)
    except OSError:
        with open(LOG + ".closed", "ab") as f:
            f.write(b"closed\n")


def serve_pg_slow(w):
    pg_login_ok(w)
    status = b"I"  # in a transaction block ("T") once a BEGIN came
    copy_next = False
    while True:
        kind, body = pg_read_message(w)
        if kind == b"X":
            return
        # Only a statement's own text drips: a name passed as a parameter of a catalogue
        # read (Bind) is answered as any other.
        if b"pg_sleep" in body and kind in (b"Q", b"P") and MODE in ("pg-slow", "pg-stall-cancel"):
            drip_forever(w)
            return
        if b"torvane_copy" in body:
            copy_next = True
        if copy_next and kind in (b"Q", b"E"):
            stream_forever(w)
            return
        if body.lower().lstrip(b"\x00 \t\r\n").startswith(b"begin"):
            status = b"T"
        if kind == b"Q":
            w.send(pg_message(b"C", b"SELECT 0\x00") + pg_message(b"Z", status))
        elif kind == b"P":
            w.send(pg_message(b"1"))
        elif kind == b"B":
            w.send(pg_message(b"2"))
        elif kind == b"D":
            if body[:1] == b"S":
                w.send(pg_message(b"t", struct.pack("!h", 0)))
            w.send(pg_message(b"n"))
        elif kind == b"E":
            w.send(pg_message(b"C", b"SELECT 0\x00"))
        elif kind == b"S":
            w.send(pg_message(b"Z", status))


def serve(conn):
    w = Wire(conn)
    try:
        if MODE.startswith("mysql"):
            serve_mysql(w)
        else:
            serve_pg(w)
    except (EOFError, OSError, ssl.SSLError):
        pass
    finally:
        try:
            w.sock.close()
        except OSError:
            pass


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(1.0)
    deadline = time.time() + 120
    while time.time() < deadline:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
