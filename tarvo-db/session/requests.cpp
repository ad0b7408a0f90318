// What every request of a session is built from: the read-only guard, the classification of
// statements, the request itself (with a CloudWatch Logs query's log groups) and the save of a
// local copy after a committed write.

#include "db/core/query/language_service.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-db/session.hpp"

#include <fmt/format.h>

#include <chrono>

namespace tarvo_db {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_core::model::DbEngine;

Outcome<void> DbSession::written()
{
    if (!local_ || !local_->save_back)
        return {};
    if (!engine_->flush_statement.empty()) // so that the file holds every committed change
        (void)connection_->execute(
            query::QueryRequest::from_statement(std::string(engine_->flush_statement)));
    auto saved = (*local_->save_back)();
    if (!saved)
        return tarvo_base::fail(
            fmt::format("The change is in the local copy but was not saved to {}: {}",
                local_->remote_path, saved.error()));
    return {};
}

bool DbSession::writes(std::string_view text) const
{
    return static_cast<int>(classify(text))
        > static_cast<int>(query::ExecutionClassification::Read);
}

tarvo_db_core::driver::QueryLanguage DbSession::query_language() const
{
    // The language the driver's metadata names: Redis commands are not judged as SQL.
    auto language = tarvo_db_core::driver::QueryLanguage::sql();
    const auto& query_caps = connection_->metadata().query;
    if (query_caps && !query_caps->languages.empty())
        language.kind
            = static_cast<tarvo_db_core::driver::QueryLanguageKind>(query_caps->languages.front());
    return language;
}

query::ExecutionClassification DbSession::classify(std::string_view text) const
{
    return query::classify_query_for_language_with_service(
        query_language(), text, &connection_->language_service());
}

Outcome<void> DbSession::check_read_only(std::string_view statement) const
{
    if (!saved_.read_only)
        return {};
    if (static_cast<int>(classify(statement)) <= 1)
        return {};
    // A MongoDB statement that its language service leaves unclassified (a shell call or a
    // JSON query, not a script) is judged by the driver's Read ceiling, which every request of
    // this session carries: it classes the parsed operation (db.stats() and distinct() read)
    // and refuses anything above Read before sending it. The text rules would refuse every
    // call they do not know.
    if (engine_->enforces_read_ceiling
        && query_language().kind == tarvo_db_core::driver::QueryLanguageKind::MongoQuery
        && !connection_->language_service().classify_execution(statement))
        return {};
    std::string word(tarvo_base::text::trim_ascii(statement));
    word = tarvo_base::text::ascii_upper(word.substr(0, word.find_first_of(" \t\r\n\f\v")));
    if (word.empty())
        word = "statement";
    return tarvo_base::fail(
        fmt::format("ERROR: cannot execute {} in a read-only transaction", word));
}

namespace {

    bool log_group_named(std::string_view group, std::string_view prefix)
    {
        return group.starts_with(tarvo_base::text::trim_ascii(prefix));
    }

    // A log query runs over the console's log groups, or over those the saved prefix names,
    // in the last hour.
    query::ExecutionContext log_group_context(std::vector<std::string> groups, std::string mode)
    {
        query::ExecutionContext::SourceSelection source;
        source.sources = std::move(groups);
        source.mode = std::move(mode);
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
                             .count();
        source.start_ms = now - 3'600'000;
        source.end_ms = now;
        query::ExecutionContext context;
        context.source = std::move(source);
        return context;
    }

    // The first word of a statement after white space and SQL comments, upper-cased.
    std::string first_keyword(std::string_view text)
    {
        std::size_t at = 0;
        for (;;) {
            while (at < text.size() && tarvo_base::text::is_ascii_space(text[at]))
                ++at;
            if (text.substr(at, 2) == "--") {
                at = std::min(text.find('\n', at), text.size());
            } else if (text.substr(at, 2) == "/*") {
                const auto end = text.find("*/", at + 2);
                at = end == std::string_view::npos ? text.size() : end + 2;
            } else {
                break;
            }
        }
        std::size_t end = at;
        while (end < text.size()
            && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            ++end;
        return tarvo_base::text::ascii_upper(text.substr(at, end - at));
    }

} // namespace

std::string log_query_mode(std::string_view statement, std::string_view chosen)
{
    const auto word = first_keyword(statement);
    if (word == "SELECT" || word == "WITH")
        return "sql";
    return std::string(chosen);
}

std::optional<LogSource> DbSession::console_log_source(
    const std::vector<ObjectSummary>& listed) const
{
    if (saved_.engine == tarvo_core::model::DbEngine::Influx) {
        LogSource source;
        if (auto spec = connection_->source_context_spec()) {
            if (spec->default_container)
                source.groups.push_back(*spec->default_container);
            source.mode = spec->default_mode;
        }
        return source;
    }
    if (saved_.engine != tarvo_core::model::DbEngine::Cloudwatch)
        return std::nullopt;
    LogSource source;
    for (const auto& group : listed)
        if (log_group_named(group.name, saved_.log_group))
            source.groups.push_back(group.name);
    return source;
}

query::QueryRequest DbSession::request(std::string statement, const LogSource* source) const
{
    auto r = query::QueryRequest::from_statement(std::move(statement));
    r.database = default_database();
    // A read-only request is one whose Read ceiling is enforced by the driver.
    r.enforce_ceiling = saved_.read_only && engine_->enforces_read_ceiling;
    r.ceiling = saved_.read_only ? query::ExecutionClassification::Read
                                 : query::ExecutionClassification::AdminDestructive;
    if (connection_->kind() == tarvo_db_core::connection::DriverKind::CloudWatch) {
        if (source) {
            r.context
                = log_group_context(source->groups, log_query_mode(r.statement, source->mode));
        } else {
            std::vector<std::string> groups;
            if (auto schema = connection_->schema())
                for (const auto& group : schema->collections)
                    if (log_group_named(group.name, saved_.log_group))
                        groups.push_back(group.name);
            r.context = log_group_context(std::move(groups), log_query_mode(r.statement, "cwli"));
        }
    } else if (source && connection_->kind() == tarvo_db_core::connection::DriverKind::InfluxDB) {
        query::ExecutionContext::SourceSelection selection;
        selection.sources = source->groups;
        selection.mode = source->mode;
        selection.start_ms = source->start_ms;
        selection.end_ms = source->end_ms;
        r.context.emplace();
        r.context->source = std::move(selection);
    }
    return r;
}

tarvo_base::Result<void, core::DbError> DbSession::exec_statement(std::string statement)
{
    auto r = connection_->execute(request(std::move(statement)));
    if (!r)
        return tarvo_base::fail(std::move(r.error()));
    return {};
}

Outcome<void> DbSession::exec_plain(std::string statement)
{
    if (auto r = exec_statement(std::move(statement)); !r)
        return tarvo_base::fail(r.error().text());
    return {};
}

} // namespace tarvo_db
