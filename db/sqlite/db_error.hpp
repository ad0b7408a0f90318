#pragma once

// The error values of the SQLite driver and its table rebuild.
// Threading: plain values.

#include "tarvo-base/result.hpp"

#include <optional>
#include <string>

namespace tarvo_db_sqlite {

struct ErrorLocation {
    std::string schema;
    std::optional<std::string> table;
    std::optional<std::string> column;
    std::optional<std::string> constraint;
    bool operator==(ErrorLocation const&) const = default;
};

/// A structured error: message with optional detail, hint, code and location.
struct FormattedError {
    std::string message;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
    std::optional<std::string> code;
    std::optional<ErrorLocation> location;

    static FormattedError message_only(std::string text)
    {
        FormattedError e;
        e.message = std::move(text);
        return e;
    }
    /// Message, "Detail: ", "Hint: ", "Table: ", "Column: ", "Constraint: ", "Code: " joined by ".
    /// ".
    std::string to_display_string() const;
};

enum class DbErrorKind {
    Connection,
    Query,
    ObjectNotFound,
    Cancelled,
    NotSupported,
    InvalidProfile
};

class DbError {
public:
    static DbError connection(FormattedError e)
    {
        return { DbErrorKind::Connection, std::move(e), {} };
    }
    static DbError query(FormattedError e) { return { DbErrorKind::Query, std::move(e), {} }; }
    static DbError query_message(std::string m)
    {
        return query(FormattedError::message_only(std::move(m)));
    }
    static DbError object_not_found(FormattedError e)
    {
        return { DbErrorKind::ObjectNotFound, std::move(e), {} };
    }
    static DbError cancelled() { return { DbErrorKind::Cancelled, {}, {} }; }
    static DbError not_supported(std::string text)
    {
        return { DbErrorKind::NotSupported, {}, std::move(text) };
    }
    static DbError invalid_profile(std::string text)
    {
        return { DbErrorKind::InvalidProfile, {}, std::move(text) };
    }

    DbErrorKind kind() const { return kind_; }
    /// The structured error of the kinds that carry one.
    FormattedError const* formatted() const;
    FormattedError* formatted();
    /// The plain text of NotSupported and InvalidProfile.
    std::string const& text() const { return text_; }
    /// What the user reads.
    std::string display() const;

    /// Adds a transaction note to the hint: 0 rolled back, 1 still inside, 2 aborted.
    DbError with_transaction_note(int note) &&;

private:
    DbError(DbErrorKind kind, FormattedError formatted, std::string text)
        : kind_(kind)
        , formatted_(std::move(formatted))
        , text_(std::move(text))
    {
    }
    DbErrorKind kind_;
    FormattedError formatted_;
    std::string text_;
};

template <typename T> using DbResult = tarvo_base::Result<T, DbError>;

} // namespace tarvo_db_sqlite
