/*
 * Turns a failure of the remote client into an error of the driver model. The text is formatted
 * first: a batch or rollback failure is unwrapped, so the message is that of the cause and the
 * wrapper survives as detail. The result is logged, and then the kind and wording of the cause
 * choose the variant.
 */
#include "db/turso/driver/errors.hpp"

#include "db/core/core/text.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_db_turso::driver::connection {

using tarvo_db_core::core::DbError;
using tarvo_db_core::core::FormattedError;
using K = ClientError::Kind;

tarvo_db_core::core::FormattedError TursoErrorFormatter::format(const ClientError& error)
{
    switch (error.kind) {
    case K::Busy:
    case K::BusySnapshot: {
        auto f = FormattedError::create(error.message);
        // Another connection's lock or write stood in the way, so the same work may succeed later;
        // the flag tells the caller so.
        f.transient = true;
        return f;
    }
    case K::Http: {
        if (error.message.empty())
            return FormattedError::create("HTTP request failed");
        // The first line ends at a line feed; a carriage return before it goes with it, a lone
        // one stays in the text.
        auto line = error.message.substr(0, error.message.find('\n'));
        // In "Bad gateway\r\nmore" the cut leaves "Bad gateway\r", shorter than the message, so
        // the return is dropped. Without a line feed the sizes are equal and the text stays whole.
        if (line.size() != error.message.size() && line.ends_with('\r'))
            line.pop_back();
        return FormattedError::create(std::move(line));
    }
    case K::Batch:
        if (error.inner) {
            auto f = format(*error.inner);
            // The index counts from 0, so a failure at index 2 reads "Statement 3 of the batch
            // failed".
            f.detail = "Statement " + std::to_string(error.statement + 1) + " of the batch failed";
            return f;
        }
        break;
    case K::Rollback:
        if (error.inner) {
            auto f = format(*error.inner);
            f.detail = "Rollback also failed: " + error.message;
            return f;
        }
        break;
    default:
        break;
    }
    return FormattedError::create(error.message);
}

DbError map_sdk_error(const ClientError& error)
{
    auto formatted = TursoErrorFormatter::format(error);
    spdlog::error(
        "[tarvo_db_turso::connection] Turso request failed: {}", formatted.to_display_string());
    // A wrapper without an inner error decides for itself and ends in the default case as a query
    // error.
    const ClientError& deciding
        = (error.kind == K::Batch || error.kind == K::Rollback) && error.inner ? *error.inner
                                                                               : error;
    // The search words below must be written in lower case to match this text.
    const auto lower = tarvo_db_core::text::ascii_lower(deciding.message);
    auto contains = [&lower](std::initializer_list<const char*> words) {
        for (const auto* w : words)
            if (lower.find(w) != std::string::npos)
                return true;
        return false;
    };
    switch (deciding.kind) {
    case K::Sql:
    case K::Misuse:
        if (contains({ "syntax error", "parse error", "could not be parsed" }))
            return DbError::syntax(std::move(formatted));
        if (contains({ "no such table", "no such column", "no such index", "no such view" }))
            return DbError::object_not_found(std::move(formatted));
        if (contains({ "not authorized", "permission" }))
            return DbError::permission_denied(std::move(formatted));
        return DbError::query(std::move(formatted));
    case K::Constraint:
        return DbError::constraint_violation(std::move(formatted));
    case K::ReadOnly:
        return DbError::permission_denied(std::move(formatted));
    case K::Http:
        // The HTTP status arrives only as words, as in "Server returned HTTP status 401", which
        // Stream::post writes.
        if (contains({ "401", "403", "unauthorized", "forbidden", "invalid token" }))
            return DbError::authentication(std::move(formatted));
        return DbError::connection(std::move(formatted));
    case K::Unanswered:
        return DbError::unanswered(std::move(formatted));
    default:
        return DbError::query(std::move(formatted));
    }
}

} // namespace tarvo_db_turso::driver::connection
