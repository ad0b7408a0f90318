/*
 * Produces ClickHouse SQL text for reading, with the dialect supplying the engine's own syntax.
 * Both methods hand the work to the shared builders.
 */
#include "db/clickhouse/driver/code_generation.hpp"

#include "db/core/query/select_builder.hpp"
#include "db/core/sql/engine_dialects.hpp"

namespace tarvo_db_clickhouse::driver::generator {

namespace query = tarvo_db_core::query;

std::optional<query::GeneratedQuery> ReadOnlyClickHouseGenerator::generate_read_template(
    const query::ReadTemplateRequest& request) const
{
    return query::SqlMutationGenerator(tarvo_db_core::sql::ClickHouseDialect::instance())
        .generate_read_template(request);
}

// The builder gives SQL with placeholders and a separate list of values; inline_params then puts
// each value in place as a dialect literal. This step is needed because
// ClickHouseConnection::execute refuses a request that carries parameters. A builder error is
// passed on unchanged.
query::GenResult<std::optional<query::SelectQuery>> ReadOnlyClickHouseGenerator::generate_select(
    const query::VisualQuery& visual) const
{
    const auto& dialect = tarvo_db_core::sql::ClickHouseDialect::instance();
    auto built = query::SqlSelectBuilder(dialect).build(visual);
    if (!built)
        return tarvo_base::fail(std::move(built.error()));
    query::SelectQuery out;
    out.sql = query::inline_params(
        built->sql, built->params,
        [&](const tarvo_db_core::core::Value& v) { return dialect.value_to_literal(v); },
        static_cast<std::uint8_t>(dialect.placeholder_style()));
    return std::optional<query::SelectQuery>(std::move(out));
}

const ReadOnlyClickHouseGenerator& read_only_generator()
{
    static const ReadOnlyClickHouseGenerator generator;
    return generator;
}

} // namespace tarvo_db_clickhouse::driver::generator
