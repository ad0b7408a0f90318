#pragma once

// One script run in a fresh QuickJS runtime under fixed memory, stack and time limits. The
// script sees a global `db` and a global `print` (defined by a built-in prelude); every
// database call it makes goes through the native `__dispatch`, which holds the call against
// the run's classification ceiling, hands it to the host and records it in the run's ledger.
// The engine has neither the std nor the os module: a script reaches no files and no network.
// Threading: `run` executes entirely on the calling thread; only the cancel flag is shared
// with other threads.

#include "db/core/core/script_host.hpp"
#include "db/core/query/execution_classification.hpp"
#include "tarvo-base/result.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_js::engine {

using tarvo_db_core::query::ExecutionClassification;

/// The counts a host reported for one call; all absent for a failed call.
struct ScriptCounts {
    std::optional<std::uint64_t> matched;
    std::optional<std::uint64_t> modified;
    std::optional<std::uint64_t> inserted;
    std::optional<std::uint64_t> deleted;
    std::optional<std::uint64_t> upserted;
    bool operator==(const ScriptCounts&) const = default;
};

struct ScriptLedgerEntry {
    ScriptCounts counts;
    /// The method name exactly as the script called it ("countDocuments", not "count").
    std::string method;
    /// The collection; absent for a call on the database.
    std::optional<std::string> target;
    std::optional<std::string> error;
    std::size_t statement_index = 0;
    /// Absent when the call failed before it was classified.
    std::optional<ExecutionClassification> classification;
};

struct ScriptStatementResult {
    ScriptCounts counts;
    std::vector<nlohmann::json> documents;
    std::size_t statement_index = 0;
};

struct ScriptRunOutcome {
    std::vector<ScriptLedgerEntry> ledger;
    std::vector<ScriptStatementResult> results;
    /// The printed lines joined by line feeds.
    std::string output;
    /// Why the prelude or the script failed; absent on success.
    std::optional<std::string> error;
    /// With an error: the index of the last ledger entry, or 0 when there is none.
    std::size_t failed_statement_index = 0;
};

/// The run could not execute the script at all.
struct ScriptRunError {
    enum class Kind : std::uint8_t { UnsupportedConstruct, Interpreter };
    Kind kind = Kind::Interpreter;
    std::string detail;
    /// "script uses unsupported construct: {}" or "script interpreter error: {}".
    std::string text() const;
};

struct ScriptLimits {
    std::size_t memory_bytes = 64u * 1024u * 1024u;
    std::size_t stack_bytes = 512u * 1024u;
    std::chrono::milliseconds time_limit { 30'000 };
};

struct ScriptRunConfig {
    std::string script;
    /// Set from any thread: the engine interrupts the script and refuses further host calls.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    /// The highest classification a host call of this run may have.
    ExecutionClassification ceiling = ExecutionClassification::Read;
    ScriptLimits limits {};
};

/// Scans, then runs the script. A script that throws, is refused a call or is interrupted is
/// an outcome with its error set; only a refused construct or an engine that cannot start
/// is a `ScriptRunError`.
tarvo_base::Result<ScriptRunOutcome, ScriptRunError> run(
    const ScriptRunConfig& config, tarvo_db_core::core::ScriptOperationHost& host);

/// Whether the value holds a member named "$out" or "$merge" at any depth.
bool contains_output_stage(const nlohmann::json& value);

/// The lower-case ledger name of a classification ("admin_safe", ...).
const char* ledger_classification_name(ExecutionClassification c);

/// The built-in prelude that defines `db` and `print`.
std::string_view script_prelude();

} // namespace tarvo_db_js::engine
