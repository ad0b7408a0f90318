#!/usr/bin/python3
"""Writes vault files as the earlier app Kaltmere left them, for the import tests.

  kaltmere_writer.py LAYOUT PASSWORD OUT MANIFEST

LAYOUT is one of
  current   the newest schema (version 7): every column, forward rules in their own table,
            jump hosts as a chain of uuids, the lift and scrub flags and a sync key set;
  v6        the base schema of version 6: forwards still kept as JSON in servers.tunnels, one
            jump host per host in servers.jump_host_id, no forward_rules table;
  v0        the earliest layout: no schema_meta, no sync columns (records have no uuid yet), no
            group colours, key types or snippet groups; forwards in servers.tunnels.

Every layout holds the same records: 2 groups, 3 SSH keys, 2 identities, 12 hosts, 3 forwards,
5 snippets, 2 known hosts and a note. OUT gets the vault file: the SQLite image, one zstd frame
at level 3, AES-256-GCM under an Argon2id key, behind the "VIDI" header. MANIFEST gets, as JSON,
the records a reader of that file should find (uuids in their 32-digit form; the uuids of the
earliest layout are the ones the backfill derives, computed here from their rule).
"""
import hashlib
import json
import os
import sqlite3
import sys

import zstandard
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from transfer_peer import key_of

BACKFILL_STAMP = "000000000000001:00000:backfill"


def seeded_uuid(*parts):
    return hashlib.sha256("\0".join(parts).encode("utf-8")).hexdigest()[:32]


def derived_uuid(table, parts):
    """The identity the backfill gives a row without one: SHA-256 over a fixed label, the table
    name and the parts, each behind a zero byte; None when no part holds text."""
    if not any(p not in (None, "") for p in parts):
        return None
    digest = hashlib.sha256()
    digest.update(b"torvane-backfill-v1\0" + table.encode("utf-8"))
    for p in parts:
        digest.update(b"\0" + ("" if p is None else str(p)).encode("utf-8"))
    return digest.hexdigest()[:32]


# --- the records ------------------------------------------------------------------------------

GROUPS = [("Prod", "#ff0000"), ("Lab", "#22aa66")]
KEYS = [
    ("deploy key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDeploy deploy@kaltmere", None),
    ("backup key", "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQBackup backup@kaltmere", "key phrase"),
    ("ci key", "", None),
]
# name, user, auth_type, password, key index
IDENTITIES = [("deploy", "deploy", "key", None, 1), ("operator", "ops", "password", "op secret", None)]
SNIPPETS = [("uptime", "uptime"), ("disk", "df -h"), ("mem", "free -m"), ("who", "who -a"),
            ("tail", "tail -f /var/log/syslog")]
KNOWN_HOSTS = [("10.0.0.1", 22, "SHA256:d2hhdCBhIGtleQ", "ssh-ed25519"),
               ("10.0.0.2", 2202, "SHA256:YW5vdGhlciBrZXk", "ssh-rsa")]
# via host index, tunnels element, kind, label, bind, listen, dest host, dest port
FORWARDS = [
    (0, {"type": "L", "local": "8000", "remote": "db.internal:5432"},
     "L", "8000 to db.internal:5432", "127.0.0.1", 8000, "db.internal", 5432),
    (1, {"type": "r", "local": "0.0.0.0:9000", "remote": "localhost:3000"},
     "R", "localhost:3000 to remote 9000", "0.0.0.0", 9000, "localhost", 3000),
    (2, {"type": "D", "local": "1080"}, "D", "SOCKS on 1080", "127.0.0.1", 1080, "", 0),
]
JUMPS = {5: 0, 7: 0}  # host index -> its jump host's index


def host_rows():
    """name, addr, port, user, auth_type, password, credential index, key index, group index."""
    rows = []
    for i in range(12):
        auth = ["custom_key", "vault", "custom_pass", "none"][i % 4]
        rows.append((
            f"host-{i:02}", f"10.0.0.{i + 1}", 22 if i % 3 else 2200 + i,
            "root" if i % 2 else "admin", auth, f"pw-{i}" if auth == "custom_pass" else None,
            i % 2 if auth == "vault" else None, i % 3 if auth == "custom_key" else None,
            None if i == 11 else i % 2))
    return rows


# --- the tables -------------------------------------------------------------------------------

SYNC = "uuid TEXT, updated_at TEXT, deleted INTEGER NOT NULL DEFAULT 0, edited_by TEXT"

BASE_SCHEMA = f"""
CREATE TABLE folders (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, parent_id INTEGER,
  color TEXT, {SYNC});
CREATE TABLE ssh_keys (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, public_key TEXT,
  private_key TEXT, passphrase TEXT, {SYNC});
CREATE TABLE credentials (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, auth_type TEXT,
  username TEXT, password TEXT, key_id INTEGER, {SYNC},
  FOREIGN KEY (key_id) REFERENCES ssh_keys(id));
CREATE TABLE servers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, host TEXT, port INTEGER,
  username TEXT, password TEXT, credential_id INTEGER, folder_id INTEGER,
  proxy_type TEXT DEFAULT 'none', proxy_host TEXT, proxy_port INTEGER, tunnels TEXT,
  auth_type TEXT DEFAULT 'vault', key_id INTEGER, autostart INTEGER NOT NULL DEFAULT 0,
  mirrors TEXT NOT NULL DEFAULT '[]', color TEXT, notes TEXT NOT NULL DEFAULT '',
  run_on_connect TEXT NOT NULL DEFAULT '', jump_host_id INTEGER,
  position INTEGER NOT NULL DEFAULT 0, {SYNC},
  FOREIGN KEY (folder_id) REFERENCES folders(id));
CREATE TABLE commands (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, content TEXT, {SYNC});
CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, body TEXT, {SYNC});
CREATE TABLE known_hosts (id INTEGER PRIMARY KEY AUTOINCREMENT, host TEXT, port INTEGER,
  fingerprint TEXT, key_type TEXT);
CREATE TABLE monitor_configs (node_id INTEGER PRIMARY KEY,
  enabled_metrics TEXT NOT NULL DEFAULT '["cpu","mem","disk","load"]',
  custom_metrics TEXT NOT NULL DEFAULT '[]', paused INTEGER NOT NULL DEFAULT 1, {SYNC},
  FOREIGN KEY (node_id) REFERENCES servers(id) ON DELETE CASCADE);
CREATE TABLE monitor_settings (id INTEGER PRIMARY KEY, json TEXT NOT NULL);
CREATE TABLE schema_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE cmd_history (id INTEGER PRIMARY KEY AUTOINCREMENT, server_id INTEGER,
  server_name TEXT, command TEXT NOT NULL, ts INTEGER NOT NULL, exit_code INTEGER);
CREATE INDEX idx_cmd_history_ts ON cmd_history(ts DESC);
INSERT INTO schema_meta (key, value) VALUES ('schema_version', '6');
"""

# What version 7 adds to the base.
CURRENT_ADDITIONS = """
ALTER TABLE folders ADD COLUMN position INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ssh_keys ADD COLUMN folder_id INTEGER;
ALTER TABLE ssh_keys ADD COLUMN certificate TEXT;
ALTER TABLE servers ADD COLUMN tags TEXT NOT NULL DEFAULT '[]';
ALTER TABLE servers ADD COLUMN theme TEXT;
ALTER TABLE servers ADD COLUMN os_hint TEXT;
ALTER TABLE servers ADD COLUMN chain TEXT NOT NULL DEFAULT '[]';
ALTER TABLE servers ADD COLUMN agent_forwarding INTEGER NOT NULL DEFAULT 0;
ALTER TABLE servers ADD COLUMN startup_snippet_id INTEGER REFERENCES commands(id) ON DELETE SET NULL;
ALTER TABLE servers ADD COLUMN env TEXT NOT NULL DEFAULT '[]';
ALTER TABLE servers ADD COLUMN encoding TEXT NOT NULL DEFAULT 'utf8';
ALTER TABLE servers ADD COLUMN mosh INTEGER NOT NULL DEFAULT 0;
ALTER TABLE servers ADD COLUMN proxy_command TEXT NOT NULL DEFAULT '';
ALTER TABLE servers ADD COLUMN proxy_username TEXT NOT NULL DEFAULT '';
ALTER TABLE servers ADD COLUMN proxy_password TEXT NOT NULL DEFAULT '';
ALTER TABLE servers ADD COLUMN kind TEXT NOT NULL DEFAULT 'ssh';
ALTER TABLE servers ADD COLUMN serial TEXT NOT NULL DEFAULT '';
ALTER TABLE commands ADD COLUMN folder_id INTEGER;
ALTER TABLE commands ADD COLUMN category_override TEXT;
ALTER TABLE known_hosts ADD COLUMN first_seen INTEGER;
CREATE TABLE sync_tombstones (uuid TEXT PRIMARY KEY, entity_type TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE TABLE sync_flags (key TEXT PRIMARY KEY, val INTEGER NOT NULL);
CREATE TABLE sync_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE forward_rules (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL UNIQUE,
  label TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL, listen_port INTEGER NOT NULL,
  bind_addr TEXT NOT NULL DEFAULT '127.0.0.1',
  via_host_id INTEGER NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  dest_host TEXT NOT NULL DEFAULT '', dest_port INTEGER NOT NULL DEFAULT 0,
  autostart INTEGER NOT NULL DEFAULT 1, position INTEGER NOT NULL DEFAULT 0);
CREATE TABLE snippet_targets (
  snippet_id INTEGER NOT NULL REFERENCES commands(id) ON DELETE CASCADE,
  host_id INTEGER NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  PRIMARY KEY (snippet_id, host_id));
CREATE TABLE session_logs (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL UNIQUE,
  started_at INTEGER NOT NULL, ended_at INTEGER,
  host_id INTEGER REFERENCES servers(id) ON DELETE SET NULL, origin TEXT NOT NULL DEFAULT '',
  saved INTEGER NOT NULL DEFAULT 0);
CREATE TABLE workspaces (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL, color TEXT NOT NULL DEFAULT '', layout TEXT NOT NULL DEFAULT 'grid',
  panes TEXT NOT NULL DEFAULT '[]', position INTEGER NOT NULL DEFAULT 0);
CREATE TABLE databases (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL DEFAULT '', folder_id INTEGER REFERENCES folders(id) ON DELETE SET NULL,
  via_server_id INTEGER REFERENCES servers(id) ON DELETE SET NULL, engine TEXT NOT NULL,
  settings TEXT NOT NULL DEFAULT '{}', secrets TEXT NOT NULL DEFAULT '{}',
  read_only INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX ux_folders_uuid ON folders(uuid);
CREATE UNIQUE INDEX ux_ssh_keys_uuid ON ssh_keys(uuid);
CREATE UNIQUE INDEX ux_credentials_uuid ON credentials(uuid);
CREATE UNIQUE INDEX ux_servers_uuid ON servers(uuid);
CREATE UNIQUE INDEX ux_commands_uuid ON commands(uuid);
CREATE UNIQUE INDEX ux_notes_uuid ON notes(uuid);
CREATE UNIQUE INDEX ux_monitor_configs_uuid ON monitor_configs(uuid);
UPDATE schema_meta SET value = '7' WHERE key = 'schema_version';
INSERT INTO schema_meta (key, value) VALUES ('chain_lifted', '1'), ('forward_rules_lifted', '1'),
  ('free_pages_scrubbed', '1');
"""

EARLIEST_SCHEMA = """
CREATE TABLE folders (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, parent_id INTEGER);
CREATE TABLE ssh_keys (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, public_key TEXT,
  private_key TEXT, passphrase TEXT);
CREATE TABLE credentials (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, auth_type TEXT,
  username TEXT, password TEXT, key_id INTEGER, FOREIGN KEY (key_id) REFERENCES ssh_keys(id));
CREATE TABLE servers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, host TEXT, port INTEGER,
  username TEXT, password TEXT, credential_id INTEGER, folder_id INTEGER,
  proxy_type TEXT DEFAULT 'none', proxy_host TEXT, proxy_port INTEGER, tunnels TEXT,
  auth_type TEXT DEFAULT 'vault', key_id INTEGER, FOREIGN KEY (folder_id) REFERENCES folders(id));
CREATE TABLE commands (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, content TEXT);
CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, body TEXT);
CREATE TABLE known_hosts (id INTEGER PRIMARY KEY AUTOINCREMENT, host TEXT, port INTEGER,
  fingerprint TEXT);
"""


class Writer:
    def __init__(self, layout):
        self.layout = layout
        self.db = sqlite3.connect(":memory:")
        self.db.executescript({"current": BASE_SCHEMA + CURRENT_ADDITIONS, "v6": BASE_SCHEMA,
                               "v0": EARLIEST_SCHEMA}[layout])
        self.has_uuids = layout != "v0"
        self.manifest = {k: [] for k in ("groups", "keys", "identities", "hosts", "forwards",
                                         "snippets", "known_hosts")}

    def uuid_for(self, table, i, parts):
        if self.has_uuids:
            return seeded_uuid(self.layout, table, str(i))
        return derived_uuid(table, parts)

    def insert(self, table, values):
        """Inserts a row; sync columns are filled where the layout has them."""
        if not self.has_uuids:
            values = {k: v for k, v in values.items() if k != "uuid"}
        elif table in ("folders", "ssh_keys", "credentials", "servers", "commands", "notes"):
            values = dict(values, updated_at="001766000000000:00000:kaltmere", deleted=0)
        cols = ", ".join(values)
        marks = ", ".join("?" for _ in values)
        return self.db.execute(f"INSERT INTO {table} ({cols}) VALUES ({marks})",
                               list(values.values())).lastrowid

    def write(self):
        m, current, early = self.manifest, self.layout == "current", self.layout == "v0"
        group_ids, group_uuids = [], []
        for i, (name, colour) in enumerate(GROUPS):
            uuid = self.uuid_for("folders", i, [name])
            row = {"name": name, "uuid": uuid}
            if not early:
                row["color"] = colour
            if current:
                row["position"] = i
            group_ids.append(self.insert("folders", row))
            group_uuids.append(uuid)
            m["groups"].append({"uuid": uuid, "name": name, "color": "" if early else colour})

        key_ids, key_uuids = [], []
        for i, (name, public, phrase) in enumerate(KEYS):
            uuid = self.uuid_for("ssh_keys", i, [name, public])
            private = f"-----BEGIN OPENSSH PRIVATE KEY-----\nkaltmere {i}\n-----END OPENSSH PRIVATE KEY-----\n"
            row = {"name": name, "public_key": public, "private_key": private,
                   "passphrase": phrase, "uuid": uuid}
            group = None
            if current and i == 0:
                row["folder_id"], group = group_ids[0], group_uuids[0]
            key_ids.append(self.insert("ssh_keys", row))
            key_uuids.append(uuid)
            m["keys"].append({"uuid": uuid, "name": name, "public_key": public,
                              "private_key": private, "passphrase": phrase, "group": group})

        ident_ids, ident_uuids = [], []
        for i, (name, user, auth, password, key) in enumerate(IDENTITIES):
            uuid = self.uuid_for("credentials", i, [name, user, auth])
            ident_ids.append(self.insert("credentials", {
                "name": name, "auth_type": auth, "username": user, "password": password,
                "key_id": None if key is None else key_ids[key], "uuid": uuid}))
            ident_uuids.append(uuid)
            m["identities"].append({"uuid": uuid, "name": name, "user": user,
                                    "password": password,
                                    "key": None if key is None else key_uuids[key]})

        host_ids, host_uuids = [], []
        for i, (name, addr, port, user, auth, password, ident, key, group) in enumerate(host_rows()):
            uuid = self.uuid_for("servers", i, [name, addr, port, user])
            tunnels = [f[1] for f in FORWARDS if f[0] == i]
            if i == 2:
                tunnels.append({"local": "localhost", "remote": "x:1"})  # no port: not lifted
            row = {"name": name, "host": addr, "port": port, "username": user,
                   "password": password, "auth_type": auth,
                   "credential_id": None if ident is None else ident_ids[ident],
                   "key_id": None if key is None else key_ids[key],
                   "folder_id": None if group is None else group_ids[group],
                   "tunnels": "[]" if current else json.dumps(tunnels), "uuid": uuid}
            proxy = None
            if i == 3:
                row.update(proxy_type="socks5", proxy_host="proxy.internal", proxy_port=1081)
                proxy = {"kind": "socks5", "host": "proxy.internal", "port": 1081}
            if current:
                row["position"] = i
                if i in JUMPS:
                    row["chain"] = json.dumps([host_uuids[JUMPS[i]]])
            elif not early and i in JUMPS:
                row["jump_host_id"] = host_ids[JUMPS[i]]
            host_ids.append(self.insert("servers", row))
            host_uuids.append(uuid)
            m["hosts"].append({
                "uuid": uuid, "name": name, "addr": addr, "port": port, "user": user,
                "auth": auth, "password": password,
                "identity": None if ident is None else ident_uuids[ident],
                "key": None if key is None else key_uuids[key],
                "group": None if group is None else group_uuids[group],
                "chain": [host_uuids[JUMPS[i]]] if i in JUMPS and not early else [],
                "proxy": proxy})

        for i, (via, _, kind, label, bind, listen, dest, dport) in enumerate(FORWARDS):
            uuid = seeded_uuid(self.layout, "forward", str(i)) if current else None
            if current:
                self.insert("forward_rules", {
                    "uuid": uuid, "label": label, "kind": kind, "listen_port": listen,
                    "bind_addr": bind, "via_host_id": host_ids[via], "dest_host": dest,
                    "dest_port": dport, "autostart": 1, "position": 0})
            m["forwards"].append({"uuid": uuid, "label": label, "kind": kind, "bind": bind,
                                  "listen": listen, "via": host_uuids[via], "dest": dest,
                                  "dest_port": dport})

        for i, (name, script) in enumerate(SNIPPETS):
            uuid = self.uuid_for("commands", i, [name, script])
            row = {"title": name, "content": script, "uuid": uuid}
            group = None
            if current and i < 2:
                row["folder_id"], group = group_ids[i], group_uuids[i]
            sid = self.insert("commands", row)
            targets = []
            if current and i == 0:
                self.db.execute("INSERT INTO snippet_targets VALUES (?, ?)", (sid, host_ids[4]))
                targets = [host_uuids[4]]
            m["snippets"].append({"uuid": uuid, "name": name, "script": script, "group": group,
                                  "targets": targets})

        for i, (host, port, fingerprint, key_type) in enumerate(KNOWN_HOSTS):
            row = {"host": host, "port": port, "fingerprint": fingerprint}
            if not early:
                row["key_type"] = key_type
            if current:
                row["first_seen"] = 1766000000000 + i
            self.insert("known_hosts", row)
            m["known_hosts"].append({"host": host, "port": port, "fingerprint": fingerprint,
                                     "key_type": None if early else key_type,
                                     "first_seen": 1766000000000 + i if current else None})

        self.insert("notes", {"title": "private note", "body": "not for the import",
                              "uuid": self.uuid_for("notes", 0, ["private note"])})
        if current:
            self.db.execute("INSERT INTO sync_meta (key, value) VALUES ('dek', ?)",
                            (os.urandom(32).hex(),))
        self.db.commit()
        return self.db.serialize()


def seal(image, password):
    salt, nonce = os.urandom(16), os.urandom(12)
    compressed = zstandard.ZstdCompressor(level=3).compress(image)
    body = AESGCM(key_of(password, salt)).encrypt(nonce, compressed, None)
    return b"VIDI\x01" + salt + nonce + body


def main():
    layout, password, out, manifest = sys.argv[1:5]
    writer = Writer(layout)
    image = writer.write()
    with open(out, "wb") as f:
        f.write(seal(image, password))
    with open(manifest, "w", encoding="utf-8") as f:
        json.dump(writer.manifest, f, indent=1)


if __name__ == "__main__":
    main()
