#pragma once

// A real vault for the record-row tests: a fresh database built by the same creation script
// and upgrade as a new profile, saved to a file in a temporary folder. The key is random, so
// no key derivation runs.

#include "tarvo-core/vault/migrate.hpp"
#include "tarvo-core/vault/schema.hpp"
#include "tarvo-core/vault/sqlite.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace model_test {

namespace tv = tarvo_core::vault;

class VaultRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string templ
            = (std::filesystem::temp_directory_path() / "torvane-model-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        auto conn = tv::Connection::open_memory();
        ASSERT_TRUE(conn);
        ASSERT_TRUE(tv::exec(conn->get(), tv::CREATION_SCRIPT));
        tv::Keys keys;
        keys.key = tarvo_base::SecretBytes(32);
        for (auto& b : keys.key.span())
            b = 0x42;
        keys.salt.fill(7);
        auto opened = tv::finish_open(
            std::move(*conn), std::move(keys), dir_ / "test.torvane", "node-a", true);
        ASSERT_TRUE(opened) << opened.error().message();
        vault_ = *opened;
        auto saved = vault_->save();
        ASSERT_TRUE(saved) << saved.error().message();
    }
    void TearDown() override
    {
        vault_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    tv::Vault& vault() { return *vault_; }

    /// The vault file's bytes; every save writes a fresh nonce, so any save changes them.
    std::vector<char> file_bytes() const
    {
        std::ifstream in(dir_ / "test.torvane", std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    /// Runs SQL on the vault's connection without saving.
    void sql(const std::string& statement)
    {
        auto done = vault_->read([&](sqlite3* db) { return tv::exec(db, statement.c_str()); });
        ASSERT_TRUE(done) << done.error().message() << " in " << statement;
    }

    /// First column of the first row as text; "<null>" for NULL, "<none>" without a row.
    std::string query(const std::string& statement)
    {
        auto text = vault_->read([&](sqlite3* db) -> tv::Result<std::string> {
            auto stmt = TRY(tv::Statement::prepare(db, statement));
            if (!TRY(stmt.step()))
                return std::string("<none>");
            return stmt.column_is_null(0) ? std::string("<null>") : stmt.column_text(0);
        });
        return text ? *text : "<error: " + text.error().message() + ">";
    }

    std::filesystem::path dir_;
    tv::VaultPtr vault_;
};

} // namespace model_test
