#pragma once

// The large vaults of the benchmarks: 10,000 hosts, 1,000 keys, 5,000 snippets and 100,000
// command-history rows (more than the 1,000 the table keeps after an insert, as a vault from
// elsewhere may hold). `fill` writes random-looking text into an open vault's database in one
// transaction (the sizes the vault and link benchmarks save and send); `fill_large` puts the
// hosts into 50 groups, in the profile "Large" of a data folder removed when done (the pages'
// benchmarks).

#include "tarvo-core/vault/crypto.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/sqlite.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <unistd.h>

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

/// What the large vault's rows hold: random-looking text (the sizes a save compresses and a
/// reply sends) or plain numbered text, and the hosts in 50 groups or in none.
struct FillStyle {
    bool random_text = false;
    bool grouped = false;
};

inline tv::Result<void> fill_with(sqlite3* db, FillStyle style)
{
    TRY(tv::exec(db, "BEGIN"));
    if (style.grouped) {
        auto group = TRY(tv::Statement::prepare(db,
            "INSERT INTO folders (uuid, name, color, position, updated_at) VALUES "
            "(sync_new_uuid(), ?1, ?2, ?3, hlc_now())"));
        static const char* colours[] = { "#e0b552", "#4b9fd5", "#5fd0a0", "#b48ef0", "#e06c75" };
        for (int g = 0; g < 50; ++g) {
            group.reset();
            TRY(group.bind_text(1, "group " + std::to_string(g)));
            TRY(group.bind_text(2, colours[g % 5]));
            TRY(group.bind_int(3, g));
            TRY(group.run());
        }
    }
    auto key = TRY(tv::Statement::prepare(db,
        "INSERT INTO ssh_keys (uuid, name, public_key, private_key, passphrase, updated_at) "
        "VALUES (sync_new_uuid(), ?1, ?2, ?3, '', hlc_now())"));
    for (int i = 0; i < 1000; ++i) {
        key.reset();
        TRY(key.bind_text(1, "key-" + std::to_string(i)));
        TRY(key.bind_text(2,
            style.random_text ? "ssh-ed25519 " + base64ish(68) + " user@host"
                              : "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI" + std::to_string(i)));
        TRY(key.bind_text(3,
            "-----BEGIN OPENSSH PRIVATE KEY-----\n"
                + (style.random_text ? base64ish(i % 4 == 0 ? 3200 : 400) : std::string(400, 'a'))
                + "\n-----END OPENSSH PRIVATE KEY-----\n"));
        TRY(key.run());
    }
    auto host = TRY(tv::Statement::prepare(db,
        "INSERT INTO servers (uuid, name, host, port, username, password, tunnels, tags, chain, "
        "env, folder_id, position, updated_at) VALUES (sync_new_uuid(), ?1, ?2, 22, 'deploy', "
        "?3, '[]', ?4, '[]', '[{\"name\":\"LANG\",\"value\":\"C.UTF-8\"}]', ?5, ?6, "
        "hlc_now())"));
    for (int i = 0; i < 10000; ++i) {
        host.reset();
        const std::string name = "host-" + std::to_string(i);
        TRY(host.bind_text(1, style.random_text ? name + "-" + base64ish(6) : name));
        TRY(host.bind_text(
            2, "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".7"));
        TRY(host.bind_text(3, style.random_text ? base64ish(20) : "secret"));
        TRY(host.bind_text(4, i % 3 == 0 ? "[\"prod\",\"web\"]" : "[\"staging\"]"));
        TRY(style.grouped ? host.bind_int(5, i % 50 + 1) : host.bind_null(5));
        TRY(host.bind_int(6, style.grouped ? i / 50 : i));
        TRY(host.run());
    }
    auto snippet = TRY(tv::Statement::prepare(db,
        "INSERT INTO commands (uuid, title, content, updated_at) VALUES (sync_new_uuid(), ?1, ?2, "
        "hlc_now())"));
    for (int i = 0; i < 5000; ++i) {
        snippet.reset();
        TRY(snippet.bind_text(1, "snippet " + std::to_string(i)));
        const std::string restart = "sudo systemctl restart service-" + std::to_string(i);
        TRY(snippet.bind_text(2,
            style.random_text ? restart + " && journalctl -u " + base64ish(12) + " -n 50"
                              : restart));
        TRY(snippet.run());
    }
    auto history = TRY(tv::Statement::prepare(db,
        "INSERT INTO cmd_history (server_id, server_name, command, ts, exit_code) VALUES (?1, ?2, "
        "?3, ?4, 0)"));
    for (int i = 0; i < 100000; ++i) {
        history.reset();
        TRY(history.bind_int(1, i % 10000 + 1));
        TRY(history.bind_text(2, "host-" + std::to_string(i % 10000)));
        TRY(history.bind_text(3,
            style.random_text ? (i % 2 ? "ls -la /var/www/" : "git pull origin ") + base64ish(10)
                              : "ls -la /var/www/" + std::to_string(i)));
        TRY(history.bind_int(4, 1'700'000'000'000 + i));
        TRY(history.run());
    }
    return tv::exec(db, "COMMIT");
}

/// The vault and link benchmarks' fill: random-looking text, no groups.
inline tv::Result<void> fill(sqlite3* db)
{
    return fill_with(db, { .random_text = true });
}

inline constexpr const char* LARGE_PASSWORD = "benchmark master password";

/// The pages' fill: plain text, hosts in 50 groups.
inline tv::Result<void> fill_large(sqlite3* db)
{
    return fill_with(db, { .grouped = true });
}

/// A data folder /tmp/torvane-<stem>-bench-XXXXXX with the large vault "Large".
struct LargeVaultDir {
    std::filesystem::path dir;
    explicit LargeVaultDir(const std::string& stem)
    {
        std::string templ = "/tmp/torvane-" + stem + "-bench-XXXXXX";
        dir = ::mkdtemp(templ.data());
        auto path = tv::profile_path(dir, "Large");
        std::filesystem::create_directories(path->parent_path());
        auto created = tv::create(*path, LARGE_PASSWORD, "bench");
        if (!created || !(*created)->write([](sqlite3* db) { return fill_large(db); })) {
            std::fprintf(stderr, "the large vault was not made\n");
            std::abort();
        }
    }
    ~LargeVaultDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    LargeVaultDir(const LargeVaultDir&) = delete;
    LargeVaultDir& operator=(const LargeVaultDir&) = delete;
};

} // namespace bench_vault
