#!/usr/bin/python3
"""An independent reader and writer of the .tvvault file and of vault files, for the tests.

  transfer_peer.py open FILE PASSWORD OUT    checks the plain header, opens the sealed
                                             bundle and writes the inflated JSON to OUT;
                                             prints the header line
  transfer_peer.py seal JSONFILE PASSWORD OUT  seals the JSON text into a sealed bundle
  transfer_peer.py frames FRAMEFILE PASSWORD OUT  joins phone frames (one a line, any order)
                                             by index, checks the stream id, opens the bundle
  transfer_peer.py meta VAULTFILE PASSWORD KEY  opens a vault file (the same envelope) and
                                             prints the value of KEY in its sync_meta table,
                                             or "<none>"
  transfer_peer.py hosts VAULTFILE PASSWORD -   prints one line per saved host, sorted:
                                             name, address, group name and key name,
                                             tab-separated (empty when none)
"""
import base64
import hashlib
import json
import os
import sqlite3
import sys
import tempfile

import argon2.low_level as a2
import zstandard
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def key_of(password, salt):
    return a2.hash_secret_raw(password.encode("utf-8"), salt, time_cost=3, memory_cost=65536,
                              parallelism=4, hash_len=32, type=a2.Type.ID, version=19)


def open_sealed(sealed, password):
    assert sealed[:4] == b"VIDI", "magic"
    assert sealed[4] == 1, "version"
    salt, nonce, body = sealed[5:21], sealed[21:33], sealed[33:]
    compressed = AESGCM(key_of(password, salt)).decrypt(nonce, body, None)
    return zstandard.ZstdDecompressor().decompress(compressed, max_output_size=64 << 20)


def main():
    verb, path, password, out = sys.argv[1:5]
    data = open(path, "rb").read()
    if verb == "open":
        assert data[:9] == b"TVVAULT1\n", "file magic"
        end = data.index(b"\n", 9)
        header = data[9:end]
        parsed = json.loads(header)
        assert list(parsed) == ["exported_from", "exported_at"], "header keys"
        plain = open_sealed(data[end + 1:], password)
        open(out, "wb").write(plain)
        sys.stdout.write(header.decode("utf-8"))
    elif verb == "seal":
        salt, nonce = os.urandom(16), os.urandom(12)
        compressed = zstandard.ZstdCompressor(level=3).compress(data)
        body = AESGCM(key_of(password, salt)).encrypt(nonce, compressed, None)
        open(out, "wb").write(b"VIDI\x01" + salt + nonce + body)
    elif verb == "frames":
        chunks = {}
        stream = None
        count = None
        for line in data.decode("ascii").split():
            magic, sid, index, total, b64 = line.split(":")
            assert magic == "TVV1", "frame magic"
            assert stream in (None, sid), "one stream"
            stream, count = sid, int(total)
            chunks[int(index)] = base64.b64decode(b64, validate=True)
        assert sorted(chunks) == list(range(count)), "every frame"
        sealed = b"".join(chunks[i] for i in range(count))
        assert hashlib.sha256(sealed).hexdigest() == stream, "stream id"
        open(out, "wb").write(open_sealed(sealed, password))
    elif verb in ("meta", "hosts"):
        with tempfile.TemporaryDirectory() as folder:
            image = os.path.join(folder, "vault.sqlite")
            open(image, "wb").write(open_sealed(data, password))
            db = sqlite3.connect(image)
            if verb == "meta":
                row = db.execute("SELECT value FROM sync_meta WHERE key = ?", (out,)).fetchone()
                sys.stdout.write("<none>" if row is None else row[0])
            else:
                rows = db.execute(
                    "SELECT s.name, s.host, COALESCE(f.name, ''), COALESCE(k.name, '')"
                    " FROM servers s LEFT JOIN folders f ON f.id = s.folder_id"
                    " LEFT JOIN ssh_keys k ON k.id = s.key_id"
                    " WHERE s.deleted = 0 ORDER BY s.name").fetchall()
                sys.stdout.write("".join("\t".join(r) + "\n" for r in rows))
            db.close()
    else:
        raise SystemExit("unknown verb " + verb)


if __name__ == "__main__":
    main()
