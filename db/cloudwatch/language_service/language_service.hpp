#pragma once

// What the CloudWatch editor knows of a Logs Insights text: every query only reads, so nothing
// is flagged, underlined or offered, and each text is classified as a read.
// Threading: stateless; any thread.

#include "db/core/query/language_service.hpp"

namespace tarvo_db_cloudwatch::language_service {

namespace query = tarvo_db_core::query;

class CloudWatchLanguageService : public query::LanguageService {
public:
    std::optional<query::Diagnostic> validate(std::string_view) const override
    {
        return std::nullopt;
    }
    std::optional<query::DangerousOperation> detect_dangerous(std::string_view) const override
    {
        return std::nullopt;
    }
    std::vector<query::EditorDiagnostic> editor_diagnostics(std::string_view) const override
    {
        return {};
    }
    std::optional<query::ExecutionClassification> classify_execution(
        std::string_view) const override
    {
        return query::ExecutionClassification::Read;
    }

    static const CloudWatchLanguageService& instance();
};

} // namespace tarvo_db_cloudwatch::language_service
