#pragma once

// The one error type of the database side. Its text is the only form in which an error
// leaves the database side.
// Threading: plain value; moves between threads.

#include "db/core/core/error_formatter.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace tarvo_db_core::core {

enum class DbErrorKind : std::uint8_t {
    Connection,
    Query,
    Authentication,
    ConstraintViolation,
    Syntax,
    PermissionDenied,
    ObjectNotFound,
    Timeout,
    Cancelled,
    NotSupported,
    InvalidProfile,
    ValueResolution,
    Io,
    Parse,
    Unsupported,
    /// The connection ended (was lost, closed or given up on) after a statement went out and
    /// before the server answered it: the statement may have run. Carries the cause.
    Unanswered,
};

/// What the tab says of a statement of the user's whose connection ended before the server
/// answered it. The error's own text ("The connection ended before the server answered: " and
/// the cause) fits any request.
inline constexpr std::string_view unanswered_text
    = "outcome unknown: the connection ended before the server answered; the statement may "
      "have run \u2014 check before running it again";

enum class TransactionNote : std::uint8_t { RolledBack, StillOpen, Aborted };

/// The sentence a transaction note appends to a failed script's hint.
const char* transaction_note_sentence(TransactionNote note);

class DbError {
public:
    static DbError connection(FormattedError e)
    {
        return { DbErrorKind::Connection, std::move(e) };
    }
    static DbError query(FormattedError e) { return { DbErrorKind::Query, std::move(e) }; }
    static DbError authentication(FormattedError e)
    {
        return { DbErrorKind::Authentication, std::move(e) };
    }
    static DbError constraint_violation(FormattedError e)
    {
        return { DbErrorKind::ConstraintViolation, std::move(e) };
    }
    static DbError syntax(FormattedError e) { return { DbErrorKind::Syntax, std::move(e) }; }
    static DbError permission_denied(FormattedError e)
    {
        return { DbErrorKind::PermissionDenied, std::move(e) };
    }
    static DbError object_not_found(FormattedError e)
    {
        return { DbErrorKind::ObjectNotFound, std::move(e) };
    }
    static DbError timeout() { return { DbErrorKind::Timeout, std::monostate {} }; }
    static DbError cancelled() { return { DbErrorKind::Cancelled, std::monostate {} }; }
    /// A cancel with what it cost beside the statement (a transaction that went with it).
    static DbError cancelled(std::string consequence)
    {
        return { DbErrorKind::Cancelled, std::move(consequence) };
    }
    static DbError not_supported(std::string text)
    {
        return { DbErrorKind::NotSupported, std::move(text) };
    }
    static DbError invalid_profile(std::string text)
    {
        return { DbErrorKind::InvalidProfile, std::move(text) };
    }
    static DbError value_resolution(std::string text)
    {
        return { DbErrorKind::ValueResolution, std::move(text) };
    }
    static DbError io(std::error_code code) { return { DbErrorKind::Io, code }; }
    static DbError parse(std::string text) { return { DbErrorKind::Parse, std::move(text) }; }
    static DbError unsupported(std::string text)
    {
        return { DbErrorKind::Unsupported, std::move(text) };
    }
    /// A statement sent on a connection that ended before the server answered; `cause` says
    /// how it ended.
    static DbError unanswered(FormattedError cause)
    {
        return { DbErrorKind::Unanswered, std::move(cause) };
    }
    /// A formatted error under one of the first seven kinds.
    static DbError with_kind(DbErrorKind kind, FormattedError e) { return { kind, std::move(e) }; }

    DbErrorKind kind() const { return kind_; }
    /// The formatted error of the first seven kinds and of Unanswered (its cause), else null.
    const FormattedError* formatted() const { return std::get_if<FormattedError>(&payload_); }
    /// The text payload of the text-carrying kinds, else null.
    const std::string* detail_text() const { return std::get_if<std::string>(&payload_); }

    /// The user-facing text ("Syntax error: ...", "Query timed out", ...).
    std::string text() const;

    /// Appends the note's sentence to the hint of the formatted kinds; others unchanged.
    DbError with_transaction_note(TransactionNote note) &&;
    /// After the caller ended the transaction itself: a note that the connection is still in
    /// one (open or aborted) becomes the note that it was rolled back; others unchanged.
    DbError rolled_back() &&;

    bool operator==(const DbError& other) const
    {
        return kind_ == other.kind_ && payload_ == other.payload_;
    }

private:
    using Payload = std::variant<std::monostate, FormattedError, std::string, std::error_code>;
    DbError(DbErrorKind kind, Payload payload)
        : kind_(kind)
        , payload_(std::move(payload))
    {
    }

    DbErrorKind kind_;
    Payload payload_;
};

} // namespace tarvo_db_core::core
