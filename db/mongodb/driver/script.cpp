// A console statement that is a script: the engine run with the MongoDB host, and its outcome
// as one result with further results and a ledger of every database call.

#include "db/core/query/document_checks.hpp"
#include "db/js/engine/engine.hpp"
#include "db/mongodb/driver/connection.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/script_values.hpp"
#include "db/mongodb/script_host/script_host.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <unordered_set>

namespace tarvo_db_mongodb::driver {

namespace engine = tarvo_db_js::engine;
using tarvo_db_core::query::ExecutionClassification;
using tarvo_db_core::query::ScriptMethod;

// Converts recursively, arrays and objects included. Binary and discarded values have no
// counterpart here and become null.
core::Value json_to_value(const nlohmann::json& json)
{
    switch (json.type()) {
    case nlohmann::json::value_t::null:
        return core::Value::null();
    case nlohmann::json::value_t::boolean:
        return core::Value::boolean(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return core::Value::integer(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        const auto n = json.get<std::uint64_t>();
        // Unsigned values fit the signed integer up to 9223372036854775807. From
        // 9223372036854775808 on they become floating point, which keeps the size but may lose the
        // last digits.
        if (n <= static_cast<std::uint64_t>(INT64_MAX))
            return core::Value::integer(static_cast<std::int64_t>(n));
        return core::Value::floating(static_cast<double>(n));
    }
    case nlohmann::json::value_t::number_float:
        return core::Value::floating(json.get<double>());
    case nlohmann::json::value_t::string:
        return core::Value::text(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        std::vector<core::Value> items;
        for (const auto& e : json)
            items.push_back(json_to_value(e));
        return core::Value::array(std::move(items));
    }
    case nlohmann::json::value_t::object: {
        std::map<std::string, core::Value> entries;
        for (const auto& [k, v] : json.items())
            entries.emplace(k, json_to_value(v));
        return core::Value::document(std::move(entries));
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        break;
    }
    return core::Value::null();
}

namespace {

    query::ColumnMeta json_column(std::string name)
    {
        query::ColumnMeta c;
        // Compared before the next line moves the name away.
        c.primary_key = name == "_id";
        c.name = std::move(name);
        c.type_name = "JSON";
        c.nullable = true;
        c.kind = query::ColumnKind::Unknown;
        return c;
    }

    // Fills the result from the first keep documents; keep must not exceed their number. With 0
    // the result gets neither columns nor rows.
    void documents_into(
        query::QueryResult& r, const std::vector<nlohmann::json>& documents, std::size_t keep)
    {
        if (keep == 0)
            return;
        // Only kept documents decide the layout, so a scalar beyond the cut does not force the
        // single-column form.
        const bool objects
            = std::all_of(documents.begin(), documents.begin() + static_cast<std::ptrdiff_t>(keep),
                [](const auto& d) { return d.is_object(); });
        // One value that is not an object is enough to put each kept one whole into a single
        // column.
        if (!objects) {
            r.columns.push_back(json_column("value"));
            r.columns.back().primary_key = false;
            for (std::size_t i = 0; i < keep; ++i)
                r.rows.push_back({ json_to_value(documents[i]) });
            return;
        }
        // Columns are the union of the documents' keys in order of first sight; the set only
        // filters repeats.
        std::vector<std::string> names;
        std::unordered_set<std::string> seen;
        for (std::size_t i = 0; i < keep; ++i)
            for (const auto& [k, v] : documents[i].items())
                if (seen.insert(k).second)
                    names.push_back(k);
        auto id = std::find(names.begin(), names.end(), "_id");
        // Brings _id to the front and keeps the order of the rest: Name, _id, age becomes _id,
        // Name, age.
        if (id != names.end())
            std::rotate(names.begin(), id, id + 1);
        for (const auto& n : names)
            r.columns.push_back(json_column(n));
        for (std::size_t i = 0; i < keep; ++i) {
            query::Row row;
            row.reserve(names.size());
            for (const auto& n : names) {
                auto it = documents[i].find(n);
                // A key the document lacks gives null, the same as a key stored as null.
                row.push_back(it == documents[i].end() ? core::Value::null() : json_to_value(*it));
            }
            r.rows.push_back(std::move(row));
        }
    }

    // Null means the call reported no such count, which differs from a count of 0.
    nlohmann::json count_json(const std::optional<std::uint64_t>& n)
    {
        return n ? nlohmann::json(*n) : nlohmann::json(nullptr);
    }

    nlohmann::json ledger_json(const std::vector<engine::ScriptLedgerEntry>& ledger)
    {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& e : ledger) {
            nlohmann::json entry = nlohmann::json::object();
            entry["index"] = e.statement_index;
            // An entry without a target acted on the database as a whole.
            entry["target"] = e.target
                ? nlohmann::json { { "kind", "container" }, { "name", *e.target } }
                : nlohmann::json { { "kind", "database" } };
            entry["method"] = e.method;
            entry["classification"] = e.classification
                ? nlohmann::json(engine::ledger_classification_name(*e.classification))
                : nlohmann::json(nullptr);
            entry["outcome"] = e.error ? "failed" : "success";
            entry["message"] = e.error ? nlohmann::json(*e.error) : nlohmann::json(nullptr);
            entry["counts"] = { { "matched", count_json(e.counts.matched) },
                { "modified", count_json(e.counts.modified) },
                { "inserted", count_json(e.counts.inserted) },
                { "deleted", count_json(e.counts.deleted) },
                { "upserted", count_json(e.counts.upserted) } };
            list.push_back(std::move(entry));
        }
        return list;
    }

    // Tells whether a statement's documents count against the row limit: only those of find,
    // aggregate and listCollections do. The first ledger entry with the index decides, and a
    // statement without an entry is not capped.
    bool capped_by_budget(const std::vector<engine::ScriptLedgerEntry>& ledger, std::size_t index)
    {
        for (const auto& e : ledger)
            if (e.statement_index == index) {
                const auto m = tarvo_db_core::query::script_method_from_js_name(e.method);
                return m == ScriptMethod::Find || m == ScriptMethod::Aggregate
                    || m == ScriptMethod::ListCollections;
            }
        return false;
    }

} // namespace

// Runs the whole script and folds its outcome into one result: the first statement's rows, the
// others attached to it, and the ledger in the metadata.
DbResult<query::QueryResult> MongoConnection::execute_script(const query::QueryRequest& request,
    mongoc_client_t& client, std::chrono::steady_clock::time_point start)
{
    const auto database = resolve_database(request.database);
    if (!database)
        return tarvo_base::fail(query_error("No database specified"));
    DatabasePtr db(mongoc_client_get_database(&client, database->c_str()));
    script_host::MongoScriptHost host(*db, cancel_flag_, request.enforce_ceiling);
    auto ceiling = request.ceiling.value_or(ExecutionClassification::Read);
    // Under enforcement the ceiling can only be Metadata or Read, whatever the request asked for;
    // otherwise the request's own ceiling stands, with Read as the default.
    if (request.enforce_ceiling)
        ceiling = ceiling == ExecutionClassification::Metadata ? ExecutionClassification::Metadata
                                                               : ExecutionClassification::Read;
    engine::ScriptRunConfig config;
    config.script = request.statement;
    // The connection's own flag: a cancel interrupts the script at once, not only its next call.
    config.cancel = cancel_flag_;
    config.ceiling = ceiling;
    auto ran = engine::run(config, host);
    // Only a run that gave no outcome at all ends here. An error inside the outcome is reported
    // further down, next to the results already obtained.
    if (!ran)
        return tarvo_base::fail(query_error(ran.error().text()));
    auto& outcome = *ran;
    const auto elapsed = query::Elapsed::from(std::chrono::steady_clock::now() - start);
    spdlog::debug("{} [SCRIPT] Completed in {:.2f}ms, {} statement(s) dispatched", log_tag,
        (static_cast<double>(elapsed.seconds) + elapsed.nanos / 1e9) * 1000, outcome.ledger.size());

    // One budget for the whole script, not one per statement. Without a row limit nothing is cut.
    std::optional<std::uint64_t> remaining;
    if (request.row_limit)
        remaining = *request.row_limit;
    std::vector<query::QueryResult> statements;
    for (const auto& s : outcome.results) {
        query::QueryResult r;
        std::size_t keep = s.documents.size();
        bool truncated = false;
        // With a limit of 100, a find returning 70 keeps all and leaves 30; the next, returning
        // 50, keeps 30 and is marked truncated; a third returning 5 keeps none and is marked too.
        if (remaining && capped_by_budget(outcome.ledger, s.statement_index)) {
            keep
                = static_cast<std::size_t>(std::min<std::uint64_t>(*remaining, s.documents.size()));
            // Has to be worked out before the subtraction below. A statement that uses up the
            // budget exactly is not truncated.
            truncated = *remaining < s.documents.size();
            *remaining -= keep;
        }
        documents_into(r, s.documents, keep);
        // Each result carries the time of the whole script, not of its own statement.
        r.elapsed = elapsed;
        r.metadata = nlohmann::json { { "script_statement_index", s.statement_index } };
        r.set_rows_truncated(truncated);
        statements.push_back(std::move(r));
    }
    query::QueryResult main;
    if (!statements.empty()) {
        main = std::move(statements.front());
        for (std::size_t i = 1; i < statements.size(); ++i)
            main.push_additional_result(std::move(statements[i]));
    } else {
        // A script without statement results still gives a result, carrying the time, any output
        // and the ledger.
        main.elapsed = elapsed;
    }
    if (!outcome.output.empty())
        main.message = outcome.output;
    // A main result taken from a statement already has metadata with its index; this covers the
    // case without one.
    if (!main.metadata)
        main.metadata = nlohmann::json::object();
    (*main.metadata)["script_operations"] = ledger_json(outcome.ledger);
    // A failed script still returns a result, so the ledger shows which calls ran before the
    // failure.
    if (outcome.error)
        (*main.metadata)["script_failure"]
            = { { "index", outcome.failed_statement_index }, { "message", *outcome.error } };
    return main;
}

} // namespace tarvo_db_mongodb::driver
