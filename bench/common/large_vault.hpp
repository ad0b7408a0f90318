#pragma once

// The large vault of the vault and link benchmarks: 10,000 hosts, 1,000 keys, 5,000 snippets
// and 100,000 history rows, written into an open vault's database in one transaction.

#include "tarvo-core/vault/crypto.hpp"
#include "tarvo-core/vault/sqlite.hpp"

#include <sqlite3.h>

#include <span>
#include <string>

namespace bench_vault {

namespace tv = tarvo_core::vault;

inline std::string base64ish(std::size_t len)
{
    static constexpr char alphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string raw(len, '\0');
    tv::random_bytes(std::span(reinterpret_cast<std::uint8_t*>(raw.data()), raw.size()));
    for (char& c : raw)
        c = alphabet[static_cast<unsigned char>(c) % 64];
    return raw;
}

inline tv::Result<void> fill(sqlite3* db)
{
    TRY(tv::exec(db, "BEGIN"));
    auto key = TRY(tv::Statement::prepare(db,
        "INSERT INTO ssh_keys (uuid, name, public_key, private_key, passphrase, updated_at) "
        "VALUES (sync_new_uuid(), ?1, ?2, ?3, '', hlc_now())"));
    for (int i = 0; i < 1000; ++i) {
        key.reset();
        TRY(key.bind_text(1, "key-" + std::to_string(i)));
        TRY(key.bind_text(2, "ssh-ed25519 " + base64ish(68) + " user@host"));
        TRY(key.bind_text(3,
            "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64ish(i % 4 == 0 ? 3200 : 400)
                + "\n-----END OPENSSH PRIVATE KEY-----\n"));
        TRY(key.run());
    }
    auto host = TRY(tv::Statement::prepare(db,
        "INSERT INTO servers (uuid, name, host, port, username, password, tunnels, tags, chain, "
        "env, "
        "position, updated_at) VALUES (sync_new_uuid(), ?1, ?2, 22, 'deploy', ?3, '[]', ?4, '[]', "
        "'[{\"name\":\"LANG\",\"value\":\"C.UTF-8\"}]', ?5, hlc_now())"));
    for (int i = 0; i < 10000; ++i) {
        host.reset();
        TRY(host.bind_text(1, "host-" + std::to_string(i) + "-" + base64ish(6)));
        TRY(host.bind_text(
            2, "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".7"));
        TRY(host.bind_text(3, base64ish(20)));
        TRY(host.bind_text(4, i % 3 == 0 ? "[\"prod\",\"web\"]" : "[\"staging\"]"));
        TRY(host.bind_int(5, i));
        TRY(host.run());
    }
    auto snippet = TRY(tv::Statement::prepare(db,
        "INSERT INTO commands (uuid, title, content, updated_at) VALUES (sync_new_uuid(), ?1, ?2, "
        "hlc_now())"));
    for (int i = 0; i < 5000; ++i) {
        snippet.reset();
        TRY(snippet.bind_text(1, "snippet " + std::to_string(i)));
        TRY(snippet.bind_text(2,
            "sudo systemctl restart service-" + std::to_string(i) + " && journalctl -u "
                + base64ish(12) + " -n 50"));
        TRY(snippet.run());
    }
    auto history = TRY(tv::Statement::prepare(db,
        "INSERT INTO cmd_history (server_id, server_name, command, ts, exit_code) VALUES (?1, ?2, "
        "?3, ?4, 0)"));
    for (int i = 0; i < 100000; ++i) {
        history.reset();
        TRY(history.bind_int(1, i % 10000 + 1));
        TRY(history.bind_text(2, "host-" + std::to_string(i % 10000)));
        TRY(history.bind_text(
            3, (i % 2 ? "ls -la /var/www/" : "git pull origin ") + base64ish(10)));
        TRY(history.bind_int(4, 1'700'000'000'000 + i));
        TRY(history.run());
    }
    return tv::exec(db, "COMMIT");
}

} // namespace bench_vault
