/*
 * Keeps the truncation mark and the list of extra results of a query result consistent.
 */
#include "db/sqlite/driver/records.hpp"

namespace tarvo_db_sqlite {

void QueryResult::set_rows_truncated(bool truncated)
{
    if (truncated)
        metadata["rows_truncated"] = Value(true);
    else
        metadata.erase("rows_truncated");
}

void QueryResult::push_additional_result(QueryResult other)
{
    // Taken out first, so the pushed copy nests nothing: A holding B and C adds A, B, C.
    auto nested = std::move(other.additional_results);
    other.additional_results.clear();
    additional_results.push_back(std::move(other));
    for (auto& n : nested)
        additional_results.push_back(std::move(n));
}

} // namespace tarvo_db_sqlite
