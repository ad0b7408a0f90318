#include "db/sqlite/driver/core_values.hpp"

#include "tarvo-base/civil.hpp"

namespace tarvo_db_sqlite::core_bridge {

namespace {

    core::FormattedError to_core(FormattedError const& e)
    {
        core::FormattedError out;
        out.message = e.message;
        out.detail = e.detail;
        out.hint = e.hint;
        out.code = e.code;
        if (e.location)
            out.location = core::ErrorLocation { e.location->schema, e.location->table,
                e.location->column, e.location->constraint };
        return out;
    }

} // namespace

core::Value to_core(Value const& value)
{
    return std::visit(
        [](auto const& v) -> core::Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, NullValue>)
                return core::Value::null();
            else if constexpr (std::is_same_v<T, bool>)
                return core::Value::boolean(v);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return core::Value::integer(v);
            else if constexpr (std::is_same_v<T, double>)
                return core::Value::floating(v);
            else if constexpr (std::is_same_v<T, std::string>)
                return core::Value::text(v);
            else if constexpr (std::is_same_v<T, Bytes>)
                return core::Value::bytes(std::vector<std::uint8_t>(v.begin(), v.end()));
            else if constexpr (std::is_same_v<T, JsonText>)
                return core::Value::json(v.text);
            else if constexpr (std::is_same_v<T, DecimalText>)
                return core::Value::decimal(v.text);
            else if constexpr (std::is_same_v<T, DateTimeValue>) {
                auto const [days, second] = tarvo_base::civil::split_seconds(v.seconds);
                auto const date = tarvo_base::civil::from_days(days);
                return core::Value::date_time(
                    core::DateTime { core::Date { static_cast<std::int32_t>(date.year),
                                         static_cast<std::uint8_t>(date.month),
                                         static_cast<std::uint8_t>(date.day) },
                        core::Time { static_cast<std::uint32_t>(second), v.nanos } });
            } else if constexpr (std::is_same_v<T, DateValue>)
                return core::Value::date(core::Date {
                    v.year, static_cast<std::uint8_t>(v.month), static_cast<std::uint8_t>(v.day) });
            else if constexpr (std::is_same_v<T, TimeValue>)
                return core::Value::time(
                    core::Time { v.hour * 3600 + v.minute * 60 + v.second, v.nanos });
            else if constexpr (std::is_same_v<T, ValueArray>) {
                std::vector<core::Value> items;
                for (auto const& e : v)
                    items.push_back(to_core(e));
                return core::Value::array(std::move(items));
            } else if constexpr (std::is_same_v<T, ValueDocument>) {
                std::map<std::string, core::Value> entries;
                for (auto const& [k, e] : v)
                    entries.emplace(k, to_core(e));
                return core::Value::document(std::move(entries));
            } else if constexpr (std::is_same_v<T, ObjectIdText>)
                return core::Value::object_id(v.text);
            else
                return core::Value::unsupported(v.text);
        },
        value.data);
}

Value from_core(core::Value const& value)
{
    return std::visit(
        [](auto const& v) -> Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, core::Null>)
                return Value();
            else if constexpr (
                std::is_same_v<T,
                    bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>)
                return Value(v);
            else if constexpr (std::is_same_v<T, core::Text>)
                return Value(v.text);
            else if constexpr (std::is_same_v<T, core::Bytes>)
                return Value(Bytes(v.bytes.begin(), v.bytes.end()));
            else if constexpr (std::is_same_v<T, core::Json>)
                return Value(JsonText { v.text });
            else if constexpr (std::is_same_v<T, core::Decimal>)
                return Value(DecimalText { v.text });
            else if constexpr (std::is_same_v<T, core::DateTime>) {
                auto const days
                    = tarvo_base::civil::to_days({ v.date.year, v.date.month, v.date.day });
                return Value(DateTimeValue {
                    days * 86400 + static_cast<std::int64_t>(v.time.seconds), v.time.nanos });
            } else if constexpr (std::is_same_v<T, core::Date>)
                return Value(DateValue { v.year, v.month, v.day });
            else if constexpr (std::is_same_v<T, core::Time>)
                return Value(
                    TimeValue { v.seconds / 3600, v.seconds / 60 % 60, v.seconds % 60, v.nanos });
            else if constexpr (std::is_same_v<T, core::Array>) {
                ValueArray items;
                for (auto const& e : v.items)
                    items.push_back(from_core(e));
                return Value(std::move(items));
            } else if constexpr (std::is_same_v<T, core::Document>) {
                ValueDocument entries;
                for (auto const& [k, e] : v.entries)
                    entries.emplace(k, from_core(e));
                return Value(std::move(entries));
            } else if constexpr (std::is_same_v<T, core::ObjectId>)
                return Value(ObjectIdText { v.text });
            else
                return Value(UnsupportedValue { v.text });
        },
        value.data);
}

core::DbError to_core(DbError const& error)
{
    switch (error.kind()) {
    case DbErrorKind::Connection:
        return core::DbError::connection(to_core(*error.formatted()));
    case DbErrorKind::Query:
        return core::DbError::query(to_core(*error.formatted()));
    case DbErrorKind::ObjectNotFound:
        return core::DbError::object_not_found(to_core(*error.formatted()));
    case DbErrorKind::Cancelled:
        return core::DbError::cancelled();
    case DbErrorKind::NotSupported:
        return core::DbError::not_supported(error.text());
    case DbErrorKind::InvalidProfile:
        return core::DbError::invalid_profile(error.text());
    }
    return core::DbError::query(core::FormattedError::create(error.display()));
}

tarvo_db_core::query::QueryResult to_core(QueryResult result)
{
    tarvo_db_core::query::QueryResult out;
    out.affected_rows = result.affected_rows;
    for (auto const& c : result.columns) {
        tarvo_db_core::query::ColumnMeta meta;
        meta.name = c.name;
        meta.type_name = c.type_name;
        meta.kind = static_cast<tarvo_db_core::query::ColumnKind>(static_cast<int>(c.kind));
        out.columns.push_back(std::move(meta));
    }
    for (auto const& row : result.rows) {
        tarvo_db_core::query::Row converted;
        converted.reserve(row.size());
        for (auto const& v : row)
            converted.push_back(to_core(v));
        out.rows.push_back(std::move(converted));
    }
    for (auto& extra : result.additional_results)
        out.additional_results.push_back(to_core(std::move(extra)));
    out.elapsed = tarvo_db_core::query::Elapsed::from(result.execution_time);
    if (result.rows_truncated())
        out.set_rows_truncated(true);
    return out;
}

QueryRequest from_core(tarvo_db_core::query::QueryRequest const& request)
{
    using tarvo_db_core::query::ExecutionClassification;
    QueryRequest out;
    out.statement = request.statement;
    out.row_limit = request.row_limit;
    out.read_only = request.enforce_ceiling && request.ceiling
        && (*request.ceiling == ExecutionClassification::Metadata
            || *request.ceiling == ExecutionClassification::Read);
    if (request.statement_timeout)
        out.statement_timeout = std::chrono::milliseconds(*request.statement_timeout);
    if (request.context)
        out.context = request.context->labels.contains("metric")
            ? ExecutionContextKind::InstanceMetric
            : ExecutionContextKind::InstanceInspector;
    return out;
}

} // namespace tarvo_db_sqlite::core_bridge
