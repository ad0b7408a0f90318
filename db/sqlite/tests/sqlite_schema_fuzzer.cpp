// Fuzz target: the CREATE TABLE text of a database file's schema, read by the table rebuild's
// grammar, and the statement splitter of the SQLite editor.
#include "db/sqlite/driver/statement_split.hpp"
#include "db/sqlite/table_rebuild/syntax/create_table.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    (void)tarvo_db_sqlite::table_rebuild::syntax::parse_create_table(sql);
    (void)tarvo_db_sqlite::driver::split_sql_statements(sql);
    return 0;
}
