#pragma once

// What the InfluxDB editor knows of a text, InfluxQL or Flux told apart by its shape: brackets
// and quotes balanced, a DROP or a DELETE without WHERE (or a Flux delete() call) asked about
// first, and the read, write, delete or metadata class of the text; and the InfluxQL templates
// the database views ask for on a measurement. All of it works on the text alone.
// Threading: stateless; any thread.

#include "db/core/query/generator.hpp"
#include "db/core/query/language_service.hpp"

#include <string>
#include <string_view>

namespace tarvo_db_influxdb::driver {

namespace query = tarvo_db_core::query;

/// Flux when it starts with "import " or "from(", or holds "|>".
bool is_flux(std::string_view text);
/// Each quoted literal (quotes included) as blanks; no escapes, an open literal runs to the end.
std::string strip_quoted_literals(std::string_view text);
bool contains_flux_delete_call(std::string_view text);

class InfluxLanguageService : public query::LanguageService {
public:
    std::optional<query::Diagnostic> validate(std::string_view text) const override;
    std::optional<query::DangerousOperation> detect_dangerous(std::string_view text) const override;
    std::vector<query::EditorDiagnostic> editor_diagnostics(std::string_view) const override
    {
        return {};
    }
    std::optional<query::ExecutionClassification> classify_execution(
        std::string_view text) const override;

    static const InfluxLanguageService& instance();
};

class InfluxQueryGenerator : public query::QueryGenerator {
public:
    std::vector<query::QueryCategory> supported_categories() const override { return {}; }
    std::optional<query::GeneratedQuery> generate_mutation(
        const query::MutationSpec&) const override
    {
        return std::nullopt;
    }
    std::optional<query::GeneratedQuery> generate_read_template(
        const query::ReadTemplateRequest& request) const override;
    /// `request.database` and `request.collection` name the measurement.
    std::optional<query::GeneratedQuery> template_for_collection(
        const query::EngineGeneratorRequest& request) const override;
    std::optional<query::GeneratedQuery> collection_browse_query(
        const query::CollectionBrowseRequest& request) const override;

    static const InfluxQueryGenerator& instance();
};

} // namespace tarvo_db_influxdb::driver
