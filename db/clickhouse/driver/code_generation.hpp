#pragma once

// The ClickHouse query generator: no data-changing statements at all, and SELECT statements
// with their parameters already written in as literals (the connection binds none).
// Threading: an immutable static.

#include "db/core/query/generator.hpp"

namespace tarvo_db_clickhouse::driver::generator {

class ReadOnlyClickHouseGenerator : public tarvo_db_core::query::QueryGenerator {
public:
    std::vector<tarvo_db_core::query::QueryCategory> supported_categories() const override
    {
        return {};
    }
    std::optional<tarvo_db_core::query::GeneratedQuery> generate_mutation(
        const tarvo_db_core::query::MutationSpec&) const override
    {
        return std::nullopt;
    }
    std::optional<tarvo_db_core::query::GeneratedQuery> generate_read_template(
        const tarvo_db_core::query::ReadTemplateRequest& request) const override;
    tarvo_db_core::query::GenResult<std::optional<tarvo_db_core::query::SelectQuery>>
    generate_select(const tarvo_db_core::query::VisualQuery& query) const override;
    std::string materialize_select_for_editor(
        const tarvo_db_core::query::SelectQuery& query) const override
    {
        return query.sql;
    }
};

const ReadOnlyClickHouseGenerator& read_only_generator();

} // namespace tarvo_db_clickhouse::driver::generator
