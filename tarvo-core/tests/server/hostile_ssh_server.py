#!/usr/bin/env python3
"""A hostile SSH server for the tests: it does what no real sshd can be made to do. Any password
logs in. Once the client asks for a shell (or, with --jump, once it tunnels through this server
to its next host) it tries, from the server's side, every channel and global request a server
can start, and writes one line per try to the log:

  agent-open ok|refused CODE|no-answer   an auth-agent@openssh.com channel
  agent-keys N / agent-sign ok|failed     what the user's agent answered through it
  open KIND ok|refused CODE|no-answer     x11, forwarded-tcpip (a port never forwarded),
                                          direct-tcpip, session, an unknown kind
  global KIND ok|refused|no-answer        tcpip-forward, an unknown global request
  probes-done

--agent-proxy LISTEN TARGET puts a counting proxy in front of a real ssh-agent: each request
that reaches the agent logs "agent-request TYPE". --banner-bytes N sends a userauth banner of
N bytes. The listening port is written to --port-file.

--host-key ed25519|rsa chooses the server's host key (rsa by default). --rekey-with
same|ed25519|rsa starts a new key exchange a second after the first channel opens, presenting
the same host key, a new ed25519 key or a new RSA key in place of the old one. Every channel
data packet from the client is then logged as "data before N" or "data after N": after once the
client's NEWKEYS of that exchange arrived, so in the new keys. "rekey-start" and "rekey-done"
frame the exchange.

--sftp-extensions N serves an "sftp" subsystem whose VERSION carries N extensions of 39 bytes;
each subsystem start logs "sftp-start". --partial-success makes a password login a partial
success that asks for a public key next. --kbi-questions N logs in by one keyboard-interactive
request of N questions ("kbi-asked N", "kbi-answered N"). --offer METHODS sets the login methods
offered ("password" by default; a public key is never accepted).
"""

import argparse
import os
import socket
import struct
import sys
import threading
import time

import subprocess
import tempfile

import paramiko

log_lock = threading.Lock()
log_file = None


def log(line):
    with log_lock:
        log_file.write(line + "\n")
        log_file.flush()


def read_exact(sock, n):
    out = b""
    while len(out) < n:
        part = sock.recv(n - len(out))
        if not part:
            raise EOFError("closed")
        out += part
    return out


def agent_call(channel, body):
    channel.sendall(struct.pack(">I", len(body)) + body)
    (n,) = struct.unpack(">I", read_exact(channel, 4))
    return read_exact(channel, n)


def ssh_string(b):
    return struct.pack(">I", len(b)) + b


def try_agent(transport):
    try:
        channel = transport.open_channel("auth-agent@openssh.com", timeout=10)
    except paramiko.ChannelException as e:
        log(f"agent-open refused {e.code}")
        return
    except paramiko.SSHException:
        log("agent-open no-answer")
        return
    log("agent-open ok")
    channel.settimeout(10)
    try:
        reply = agent_call(channel, bytes([11]))  # REQUEST_IDENTITIES
        if reply[0] != 12:
            log(f"agent-keys failed {reply[0]}")
            return
        (count,) = struct.unpack_from(">I", reply, 1)
        log(f"agent-keys {count}")
        if count == 0:
            return
        (blob_len,) = struct.unpack_from(">I", reply, 5)
        blob = reply[9 : 9 + blob_len]
        reply = agent_call(
            channel, bytes([13]) + ssh_string(blob) + ssh_string(b"data to sign") + b"\0\0\0\0"
        )
        log("agent-sign ok" if reply[0] == 14 else f"agent-sign failed {reply[0]}")
    except Exception as e:  # the client closed the channel or never answered
        log(f"agent-keys failed {e!r}")
    finally:
        channel.close()


def try_open(transport, label, kind, dest=None, src=None):
    try:
        channel = transport.open_channel(kind, dest_addr=dest, src_addr=src, timeout=10)
    except paramiko.ChannelException as e:
        log(f"open {label} refused {e.code}")
        return
    except paramiko.SSHException:
        log(f"open {label} no-answer")
        return
    log(f"open {label} ok")
    channel.close()


def try_global(transport, label, kind, data):
    result = {}

    def ask():
        result["reply"] = transport.global_request(kind, data, wait=True)

    asker = threading.Thread(target=ask, daemon=True)
    asker.start()
    asker.join(10)
    if asker.is_alive():
        log(f"global {label} no-answer")
    else:
        log(f"global {label} {'ok' if result.get('reply') is not None else 'refused'}")


def probe(transport):
    try_agent(transport)
    try_open(transport, "x11", "x11", src=("127.0.0.1", 6010))
    try_open(transport, "forwarded-tcpip", "forwarded-tcpip", ("127.0.0.1", 4242), ("127.0.0.1", 5555))
    try_open(transport, "direct-tcpip", "direct-tcpip", ("127.0.0.1", 22), ("127.0.0.1", 5555))
    try_open(transport, "session", "session")
    try_open(transport, "unknown", "x-unknown@example.com")
    try_global(transport, "tcpip-forward", "tcpip-forward", ("127.0.0.1", 4243))
    try_global(transport, "unknown", "x-unknown@example.com", None)
    log("probes-done")


def new_key(kind):
    if kind == "rsa":
        return paramiko.RSAKey.generate(2048)
    folder = tempfile.mkdtemp()
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", folder + "/key"], check=True)
    key = paramiko.Ed25519Key.from_private_key_file(folder + "/key")
    subprocess.run(["rm", "-rf", folder])
    return key


rekey_phase = {}  # transport -> "before" | "after", once a new exchange was started


def watch_channel_data():
    """Logs each data packet of a client as received before or after its new keys."""
    feed = paramiko.Channel._feed
    activate = paramiko.Transport._activate_inbound

    def logged_feed(self, m):
        data = m if isinstance(m, bytes) else m.get_binary()
        log(f"data {rekey_phase.get(self.transport, 'before')} {len(data)}")
        feed(self, data)

    def logged_activate(self):
        activate(self)
        if rekey_phase.get(self) == "before":
            rekey_phase[self] = "after"

    # The transport dispatches data through its own table of the original functions.
    paramiko.Transport._channel_handler_table[paramiko.common.MSG_CHANNEL_DATA] = logged_feed
    paramiko.Transport._activate_inbound = logged_activate


def rekey(transport, kind):
    time.sleep(1.0)
    if kind != "same":
        transport.server_key_dict.clear()
        transport.add_server_key(new_key(kind))
    rekey_phase[transport] = "before"
    log("rekey-start")
    try:
        transport.renegotiate_keys()
        log("rekey-done")
    except Exception as e:
        log(f"rekey-failed {e!r}")


class VersionFlood(paramiko.SubsystemHandler):
    """An SFTP server that answers INIT with a VERSION of many extensions, then stays silent."""

    count = 0

    def start_subsystem(self, name, transport, channel):
        log("sftp-start")
        try:
            (n,) = struct.unpack(">I", read_exact(channel, 4))
            read_exact(channel, n)
            body = bytes([2]) + struct.pack(">I", 3)
            for i in range(VersionFlood.count):
                body += ssh_string(f"x{i:05d}@extension.example.com".encode()) + ssh_string(b"1")
            channel.sendall(struct.pack(">I", len(body)) + body)
            while channel.recv(65536):
                pass
        except Exception:
            pass


class Server(paramiko.ServerInterface):
    def __init__(self, args, transport):
        self.args = args
        self.transport = transport
        self.probed = False
        self.tunnels = {}
        self.rekeyed = False
        self.password_accepted = False

    def start_rekey(self):
        if self.args.rekey_with and not self.rekeyed:
            self.rekeyed = True
            threading.Thread(
                target=rekey, args=(self.transport, self.args.rekey_with), daemon=True
            ).start()

    def start_probes(self):
        if not self.probed:
            self.probed = True
            threading.Thread(target=probe, args=(self.transport,), daemon=True).start()

    def get_allowed_auths(self, username):
        if self.args.kbi_questions:
            return "keyboard-interactive"
        if self.args.partial_success and self.password_accepted:
            return "publickey"
        return self.args.offer

    def check_auth_password(self, username, password):
        if self.args.partial_success:
            self.password_accepted = True
            log(f"partial {username}")
            return paramiko.AUTH_PARTIALLY_SUCCESSFUL
        log(f"login {username}")
        return paramiko.AUTH_SUCCESSFUL

    def check_auth_publickey(self, username, key):
        log(f"publickey {username}")
        return paramiko.AUTH_FAILED

    def check_auth_interactive(self, username, submethods):
        n = self.args.kbi_questions
        log(f"kbi-asked {n}")
        query = paramiko.InteractiveQuery("many", "answer all of them")
        for i in range(n):
            query.add_prompt(f"Question {i}: ", True)
        return query

    def check_auth_interactive_response(self, responses):
        log(f"kbi-answered {len(responses)}")
        return paramiko.AUTH_SUCCESSFUL

    def get_banner(self):
        if self.args.banner_bytes:
            line = "This banner goes on and on. " * (self.args.banner_bytes // 28 + 1)
            return line[: self.args.banner_bytes], "en"
        return None, None

    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    def check_channel_direct_tcpip_request(self, chanid, origin, destination):
        if not self.args.jump:
            return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED
        self.tunnels[chanid] = destination
        self.start_rekey()
        return paramiko.OPEN_SUCCEEDED

    def check_channel_pty_request(self, *args):
        return True

    def check_channel_env_request(self, *args):
        return True

    def check_channel_forward_agent_request(self, channel):
        log("agent-forwarding-requested")
        return True

    def check_channel_shell_request(self, channel):
        channel.send(b"hostile shell\r\n")
        if self.args.rekey_with:
            self.start_rekey()
        else:
            self.start_probes()
        return True


def relay(channel, destination):
    peer = socket.create_connection(destination)

    def pump(read, write):
        try:
            while True:
                data = read(65536)
                if not data:
                    break
                write(data)
        except Exception:
            pass
        for end in (channel, peer):
            try:
                end.close()
            except Exception:
                pass

    threading.Thread(target=pump, args=(channel.recv, peer.sendall), daemon=True).start()
    pump(peer.recv, channel.sendall)


def serve(client, args, host_key):
    transport = paramiko.Transport(client)
    transport.add_server_key(host_key)
    if args.sftp_extensions:
        VersionFlood.count = args.sftp_extensions
        transport.set_subsystem_handler("sftp", VersionFlood)
    server = Server(args, transport)
    try:
        transport.start_server(server=server)
    except Exception as e:
        log(f"handshake failed {e!r}")
        return
    kept = []  # a channel that paramiko no longer references is closed
    while transport.is_active():
        channel = transport.accept(1)
        if channel is None:
            continue
        kept.append(channel)
        destination = server.tunnels.pop(channel.get_id(), None)
        if destination:
            if not args.rekey_with:
                server.start_probes()
            threading.Thread(target=relay, args=(channel, destination), daemon=True).start()


def agent_proxy(listen, target):
    try:
        os.unlink(listen)
    except FileNotFoundError:
        pass
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(listen)
    server.listen(8)

    def bridge(client):
        agent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        agent.connect(target)
        try:
            while True:
                (n,) = struct.unpack(">I", read_exact(client, 4))
                body = read_exact(client, n)
                log(f"agent-request {body[0] if body else -1}")
                agent.sendall(struct.pack(">I", n) + body)
                (m,) = struct.unpack(">I", read_exact(agent, 4))
                client.sendall(struct.pack(">I", m) + read_exact(agent, m))
        except Exception:
            pass
        client.close()
        agent.close()

    while True:
        client, _ = server.accept()
        threading.Thread(target=bridge, args=(client,), daemon=True).start()


def main():
    global log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--agent-proxy", nargs=2, metavar=("LISTEN", "TARGET"))
    parser.add_argument("--port", type=int, default=0, help="0: one the system picks")
    parser.add_argument("--banner-bytes", type=int, default=0)
    parser.add_argument("--jump", action="store_true", help="carry direct-tcpip to its target")
    parser.add_argument("--host-key", choices=("ed25519", "rsa"), default="rsa")
    parser.add_argument("--rekey-with", choices=("same", "ed25519", "rsa"))
    parser.add_argument("--sftp-extensions", type=int, default=0)
    parser.add_argument("--partial-success", action="store_true")
    parser.add_argument("--offer", default="password", help="the login methods offered")
    parser.add_argument("--kbi-questions", type=int, default=0)
    args = parser.parse_args()
    log_file = open(args.log, "a")
    host_key = new_key(args.host_key)
    if args.rekey_with:
        watch_channel_data()
    if args.agent_proxy:
        threading.Thread(target=agent_proxy, args=tuple(args.agent_proxy), daemon=True).start()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(8)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, args, host_key), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
