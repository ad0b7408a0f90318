#pragma once

// The SQLSTATE codes the drivers and the error kinds tell apart, by their standard names, and
// the classes (the first two characters) that decide an error's kind when its code is not
// one of them.
// Threading: constants only; any thread.

#include <string_view>

namespace tarvo_db_core::core::sqlstate {

inline constexpr std::string_view feature_not_supported = "0A000";
inline constexpr std::string_view no_active_sql_transaction = "25P01";
inline constexpr std::string_view in_failed_sql_transaction = "25P02";
inline constexpr std::string_view insufficient_privilege = "42501";
inline constexpr std::string_view syntax_error = "42601";
inline constexpr std::string_view undefined_column = "42703";
inline constexpr std::string_view undefined_function = "42883";
inline constexpr std::string_view undefined_table = "42P01";
inline constexpr std::string_view query_canceled = "57014";
inline constexpr std::string_view internal_error = "XX000";

inline constexpr std::string_view integrity_constraint_violation_class = "23";
inline constexpr std::string_view invalid_authorization_specification_class = "28";

} // namespace tarvo_db_core::core::sqlstate

// MySQL's and MariaDB's own error numbers that stand for an error kind.
namespace tarvo_db_core::core::mysql_errno {

inline constexpr std::string_view no_such_table = "1146";
inline constexpr std::string_view bad_field = "1054";
inline constexpr std::string_view database_access_denied = "1044";
inline constexpr std::string_view access_denied = "1045";

} // namespace tarvo_db_core::core::mysql_errno
