/*
 * Words a dump analysis failure by asking for each variant alternative that carries data; the one
 * left over is the cancellation.
 */
#include "db/core/core/companions.hpp"

namespace tarvo_db_core::core {

std::string DumpAnalysisError::text() const
{
    if (const auto* e = as_io())
        return "I/O error: " + e->text;
    if (const auto* e = as_malformed())
        return "Malformed dump at byte " + std::to_string(e->offset) + ": " + e->message;
    return "Analysis cancelled";
}

} // namespace tarvo_db_core::core
