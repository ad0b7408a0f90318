/*
 * Turns a driver error into the text a user reads and lets a caller extend its hint. The kind
 * decides which part of the error counts: formatted() exposes the structured part only for kinds
 * that have one, and display() puts a prefix before either that part or the plain text. A note
 * added by with_transaction_note() therefore appears in the next display().
 */
#include "db/sqlite/db_error.hpp"

#include <vector>

namespace tarvo_db_sqlite {

std::string FormattedError::to_display_string() const
{
    std::vector<std::string> parts { message };
    if (detail)
        parts.push_back("Detail: " + *detail);
    if (hint)
        parts.push_back("Hint: " + *hint);
    // The schema is not printed, even when it is set.
    if (location) {
        if (location->table)
            parts.push_back("Table: " + *location->table);
        if (location->column)
            parts.push_back("Column: " + *location->column);
        if (location->constraint)
            parts.push_back("Constraint: " + *location->constraint);
    }
    if (code)
        parts.push_back("Code: " + *code);
    std::string out;
    for (auto const& part : parts) {
        // The separator comes only after earlier text, so an empty message causes no leading ". ".
        if (!out.empty())
            out += ". ";
        out += part;
    }
    return out;
}

FormattedError const* DbError::formatted() const
{
    switch (kind_) {
    case DbErrorKind::Connection:
    case DbErrorKind::Query:
    case DbErrorKind::ObjectNotFound:
        return &formatted_;
    case DbErrorKind::Cancelled:
    case DbErrorKind::NotSupported:
    case DbErrorKind::InvalidProfile:
        return nullptr;
    }
    // Reached only if kind_ holds a value outside the enumeration.
    return nullptr;
}

FormattedError* DbError::formatted()
{
    // The cast is valid because this object is not const here, and it keeps the choice by kind in
    // one place.
    return const_cast<FormattedError*>(static_cast<DbError const*>(this)->formatted());
}

std::string DbError::display() const
{
    switch (kind_) {
    case DbErrorKind::Connection:
        return "Connection failed: " + formatted_.to_display_string();
    case DbErrorKind::Query:
        return formatted_.to_display_string();
    case DbErrorKind::ObjectNotFound:
        return "Object not found: " + formatted_.to_display_string();
    case DbErrorKind::Cancelled:
        return "Query cancelled";
    case DbErrorKind::NotSupported:
        return "Operation not supported: " + text_;
    case DbErrorKind::InvalidProfile:
        return "Invalid profile: " + text_;
    }
    return text_;
}

DbError DbError::with_transaction_note(int note) &&
{
    static char const* const notes[] = {
        "The transaction this script opened was rolled back.",
        "The connection is still inside a transaction. Run COMMIT or ROLLBACK to end it.",
        "The connection is inside an aborted transaction. Run ROLLBACK to end it.",
    };
    auto* f = formatted();
    // The upper bound must match the last index of notes.
    if (f == nullptr || note < 0 || note > 2)
        return std::move(*this);
    f->hint = f->hint ? *f->hint + " " + notes[note] : std::string(notes[note]);
    return std::move(*this);
}

} // namespace tarvo_db_sqlite
