#pragma once

// Helpers shared by the vault tests: a temporary folder, file reading and one key derived
// once per process so that tests which do not exercise the password do not pay for it.

#include "tarvo-core/vault/crypto.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/sqlite.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vault_test {

namespace tv = tarvo_core::vault;

inline constexpr const char* PASSWORD = "correct horse battery";

class TempDir {
public:
    TempDir()
    {
        std::string templ
            = (std::filesystem::temp_directory_path() / "torvane-vault-XXXXXX").string();
        path_ = ::mkdtemp(templ.data());
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(
        reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// The key of PASSWORD under a fixed salt, derived once.
inline const tv::Keys& shared_keys()
{
    static const tv::Keys keys = [] {
        tv::Keys k;
        k.salt.fill(0x5a);
        k.key = tv::derive_key(PASSWORD, k.salt).value();
        return k;
    }();
    return keys;
}

inline tv::Keys copy_keys(const tv::Keys& keys)
{
    return tv::Keys { keys.key, keys.salt };
}

/// Runs SQL that must succeed.
inline void sql(sqlite3* db, const char* statement)
{
    auto done = tv::exec(db, statement);
    ASSERT_TRUE(done) << done.error().message() << " in " << statement;
}

/// First column of the first row as text, or "<null>" / "<none>".
inline std::string query_text(sqlite3* db, const std::string& statement)
{
    auto prepared = tv::Statement::prepare(db, statement);
    if (!prepared)
        return "<error: " + prepared.error().message() + ">";
    auto row = prepared->step();
    if (!row || !*row)
        return "<none>";
    return prepared->column_is_null(0) ? "<null>" : prepared->column_text(0);
}

inline std::int64_t query_int(sqlite3* db, const std::string& statement)
{
    auto prepared = tv::Statement::prepare(db, statement);
    if (!prepared)
        return -1;
    auto row = prepared->step();
    return row && *row ? prepared->column_int(0) : -1;
}

/// Decrypts a vault file with the given key (no derivation) and loads its image.
inline tv::Result<tv::Connection> load_with_key(
    const std::filesystem::path& path, const tv::Keys& keys)
{
    std::vector<std::uint8_t> file = read_bytes(path);
    tv::Envelope envelope = TRY(tv::parse_envelope(file));
    auto plain = TRY(tv::decrypt_with_key(envelope.body, envelope.nonce, keys.key.span()));
    auto image = TRY(tv::decompress(plain.span()));
    return tv::load_image(image.span());
}

} // namespace vault_test
