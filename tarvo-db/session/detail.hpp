#pragma once

// Small helpers that the files of the session share.
// Threading: pure functions; any thread.

#include "db/core/core/text.hpp"
#include "db/core/core/traits.hpp"
#include "tarvo-base/text.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo_db::session_detail {

inline std::string plural(std::uint64_t n)
{
    return n == 1 ? "" : "s";
}

inline std::uint64_t ms_since(std::chrono::steady_clock::time_point start)
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0,
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start)
            .count()));
}

/// The first word of a statement, in upper case.
inline std::string first_word(std::string_view text)
{
    const auto word = text.substr(0, text.find_first_of(" \t\r\n;"));
    return tarvo_base::text::ascii_upper(word);
}

/// A failure's text without the "ERROR: " the runs put before a driver's error.
inline std::string cause_of(std::string_view error)
{
    if (error.starts_with("ERROR: "))
        error.remove_prefix(7);
    return std::string(error);
}

/// What the tab says of a transaction lost with its connection.
inline constexpr std::string_view lost_transaction_cause
    = "the server ended the session with the transaction open, and nothing of it was "
      "committed";

/// The driver's settings for the tab's own writes (`Connection::begin_own_writes`), from
/// `begin` to the end of the scope, which puts the user's back.
class OwnWrites {
public:
    explicit OwnWrites(tarvo_db_core::core::Connection& connection)
        : connection_(connection)
    {
    }
    OwnWrites(const OwnWrites&) = delete;
    OwnWrites& operator=(const OwnWrites&) = delete;
    ~OwnWrites()
    {
        if (begun_)
            connection_.end_own_writes();
    }
    tarvo_db_core::core::DbResult<void> begin()
    {
        auto begun = connection_.begin_own_writes();
        begun_ = begun.has_value();
        return begun;
    }

private:
    tarvo_db_core::core::Connection& connection_;
    bool begun_ = false;
};

} // namespace tarvo_db::session_detail
