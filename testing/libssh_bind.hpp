#pragma once

// The listening side of the tests' own SSH servers over libssh's server side: a bind on a free
// port of 127.0.0.1 with an ed25519 host key made for it. Freed with the server that holds it.

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace torvane_testing {

class LoopbackBind {
public:
    LoopbackBind()
        : bind_(ssh_bind_new())
    {
        ssh_key key = nullptr;
        ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key);
        fingerprint_ = fingerprint_of(key);
        // The bind owns the key from here on.
        ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_IMPORT_KEY, key);
        ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
        int any_port = 0;
        ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_BINDPORT, &any_port);
        if (ssh_bind_listen(bind_) != SSH_OK)
            return;
        sockaddr_in a {};
        socklen_t len = sizeof a;
        ::getsockname(ssh_bind_get_fd(bind_), reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackBind() { ssh_bind_free(bind_); }
    LoopbackBind(const LoopbackBind&) = delete;
    LoopbackBind& operator=(const LoopbackBind&) = delete;

    ssh_bind get() const { return bind_; }
    /// 0 when the bind could not listen.
    std::uint16_t port() const { return port_; }
    /// The host key's SHA-256 fingerprint without "SHA256:".
    const std::string& fingerprint() const { return fingerprint_; }

private:
    static std::string fingerprint_of(ssh_key key)
    {
        unsigned char* hash = nullptr;
        std::size_t len = 0;
        std::string out;
        if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) == SSH_OK) {
            char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
            out = text ? std::string(text).substr(7) : "";
            ssh_string_free_char(text);
            ssh_clean_pubkey_hash(&hash);
        }
        return out;
    }

    ssh_bind bind_;
    std::uint16_t port_ = 0;
    std::string fingerprint_;
};

} // namespace torvane_testing
