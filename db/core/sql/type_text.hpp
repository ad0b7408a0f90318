#pragma once

// Checks a user- or server-supplied column type text before it is pasted into DDL unquoted.

#include <string_view>

namespace tarvo_db_core::sql {

/// True for a type such as `varchar(255)`, `double precision`, `numeric(10, 2)`,
/// `character varying(20)[]`, `enum('a','b')` or `public.my_type`; false for anything
/// holding control characters, ";", "--", "/*", "*/", a backslash or trailing words.
bool is_valid_type_text(std::string_view type);

} // namespace tarvo_db_core::sql
