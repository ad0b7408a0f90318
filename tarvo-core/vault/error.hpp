#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

struct sqlite3;

namespace tarvo_core::vault {

/// The error of every vault operation. Each alternative is one variant of the error; its
/// display text is what the user sees (`message()`).
// Threading: plain value.
struct VaultError {
    struct Io {
        std::string operation; // "cannot read", "cannot create", "cannot write", ...
        std::filesystem::path path;
        std::error_code error;
    };
    struct Sqlite {
        int code = 0; // SQLite's extended result code
        std::string text;
    };
    struct WrongPassword { };
    struct Format {
        std::string text;
    };
    struct Crypto {
        std::string text;
    };
    struct NewerSchema {
        std::int64_t found = 0;
        std::int64_t supported = 0;
    };
    struct Message {
        std::string text;
    };
    struct NotFound {
        std::string kind;
        std::string id;
    };
    struct LockPoisoned { };
    struct Json {
        std::string text;
    };

    using Variant = std::variant<Io, Sqlite, WrongPassword, Format, Crypto, NewerSchema, Message,
        NotFound, LockPoisoned, Json>;
    Variant value;

    template <typename T> bool is() const { return std::holds_alternative<T>(value); }
    template <typename T> const T* get() const { return std::get_if<T>(&value); }

    /// The display text of the error.
    std::string message() const;

    static VaultError io(std::string operation, std::filesystem::path path, std::error_code error);
    /// From an errno value.
    static VaultError io_errno(std::string operation, std::filesystem::path path, int errno_value);
    /// From the last error of a connection.
    static VaultError sqlite(sqlite3* db);
    /// From a result code alone (no connection to ask).
    static VaultError sqlite_code(int code);
    static VaultError sqlite_text(int code, std::string text);
    static VaultError wrong_password() { return { WrongPassword {} }; }
    static VaultError format(std::string text) { return { Format { std::move(text) } }; }
    static VaultError crypto(std::string text) { return { Crypto { std::move(text) } }; }
    static VaultError newer_schema(std::int64_t found, std::int64_t supported)
    {
        return { NewerSchema { found, supported } };
    }
    static VaultError msg(std::string text) { return { Message { std::move(text) } }; }
    static VaultError not_found(std::string kind, std::string id)
    {
        return { NotFound { std::move(kind), std::move(id) } };
    }
    static VaultError lock_poisoned() { return { LockPoisoned {} }; }
    static VaultError json(std::string text) { return { Json { std::move(text) } }; }
};

} // namespace tarvo_core::vault

template <> struct fmt::formatter<tarvo_core::vault::VaultError> : fmt::formatter<std::string> {
    auto format(const tarvo_core::vault::VaultError& error, fmt::format_context& ctx) const
    {
        return fmt::formatter<std::string>::format(error.message(), ctx);
    }
};
