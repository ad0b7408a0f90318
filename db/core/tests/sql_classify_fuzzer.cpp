// Fuzz target: a query editor's text, cut into statements and classified for the safety
// prompt by every lexical profile.
#include "db/core/driver/capabilities.hpp"
#include "db/core/query/safety.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarvo_db_core;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)driver::QueryLanguage::split_statements(text);
    (void)driver::QueryLanguage::statement_count(text);
    (void)query::safety::classify_sql(text);
    return 0;
}
