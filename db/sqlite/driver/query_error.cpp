#include "db/sqlite/driver/query_error.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_db_sqlite::driver {

DbError format_sqlite_query_error(SqliteFailure const& failure)
{
    FormattedError error;
    bool const unnamed
        = !failure.extended_code || sqlite_category_name(*failure.extended_code) == "Unknown";
    if (failure.extended_code && unnamed && failure.offset) {
        // An input error: SQLite knows where in the prepared text it stumbled.
        error.message = fmt::format("{} in {} at offset {}",
            failure.message.empty() ? "error" : failure.message, failure.sql, *failure.offset);
    } else if (failure.extended_code) {
        error.message = failure.message.empty()
            ? std::string(sqlite_category_name(*failure.extended_code))
            : failure.message;
        error.code = fmt::format(
            "{} ({})", sqlite_category_name(*failure.extended_code), *failure.extended_code);
    } else {
        error.message = failure.message;
    }
    // The server's words may quote row values: the log keeps the code only.
    spdlog::error(
        "[tarvo_db_sqlite::driver] SQLite query failed, code {}", error.code.value_or("none"));
    return DbError::query(std::move(error));
}

} // namespace tarvo_db_sqlite::driver
