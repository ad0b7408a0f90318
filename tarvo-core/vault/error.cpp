/*
 * Renders a vault error as the text shown to the user, and builds errors from errno values and
 * SQLite results. The factories copy or move their text into the value, so message() needs neither
 * the connection nor errno later on.
 */
#include "tarvo-core/vault/error.hpp"

#include <sqlite3.h>

namespace tarvo_core::vault {

namespace {

    // Joins one lambda per alternative into a single visitor. No lambda in message() is generic,
    // so an alternative added to the variant without its own lambda stops the build.
    template <class... Ts> struct Overloaded : Ts... {
        using Ts::operator()...;
    };
    // Clang before 17 deduces no aggregate's arguments without a guide.
    template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::string VaultError::message() const
{
    return std::visit(
        Overloaded {
            [](const Io& e) {
                return fmt::format("{} {}: {}", e.operation, e.path.string(), e.error.message());
            },
            [](const Sqlite& e) { return "database error: " + e.text; },
            [](const WrongPassword&) { return std::string("wrong password or corrupted vault"); },
            [](const Format& e) { return "vault format: " + e.text; },
            [](const Crypto& e) { return "crypto: " + e.text; },
            [](const NewerSchema& e) {
                return fmt::format("this vault was written by a newer build (schema v{}); this "
                                   "build understands up to v{}",
                    e.found, e.supported);
            },
            [](const Message& e) { return e.text; },
            [](const NotFound& e) { return fmt::format("no {} with id {}", e.kind, e.id); },
            [](const LockPoisoned&) {
                return std::string("the vault lock was poisoned by a panic on another thread");
            },
            [](const Json& e) { return "json: " + e.text; },
        },
        value);
}

VaultError VaultError::io(std::string operation, std::filesystem::path path, std::error_code error)
{
    return { Io { std::move(operation), std::move(path), error } };
}

// The system category makes error.message() give the operating system's wording: ENOENT reads "No
// such file or directory" on Linux.
VaultError VaultError::io_errno(std::string operation, std::filesystem::path path, int errno_value)
{
    return io(std::move(operation), std::move(path),
        std::error_code(errno_value, std::system_category()));
}

VaultError VaultError::sqlite(sqlite3* db)
{
    // SQLite leaves a null handle when it can't allocate the connection, so null is reported as
    // out of memory.
    if (db == nullptr)
        return sqlite_code(SQLITE_NOMEM);
    // The message buffer belongs to the connection and later calls overwrite it, so build the
    // error before using db again.
    return { Sqlite { sqlite3_extended_errcode(db), sqlite3_errmsg(db) } };
}

VaultError VaultError::sqlite_code(int code)
{
    return { Sqlite { code, sqlite3_errstr(code) } };
}

VaultError VaultError::sqlite_text(int code, std::string text)
{
    return { Sqlite { code, std::move(text) } };
}

} // namespace tarvo_core::vault
