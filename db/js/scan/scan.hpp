#pragma once

// The static scan of a script's raw text: what it refuses outright and whether the script
// may write. Comments, strings and template literals are not skipped: a word inside them
// counts like one in code.
// Threading: pure functions; any thread.

#include <string>
#include <string_view>
#include <variant>

namespace tarvo_db_js::scan {

struct Unsupported {
    /// "await", "require" or "import".
    std::string word;
    bool operator==(const Unsupported&) const = default;
};
struct ReadOnly {
    bool operator==(const ReadOnly&) const = default;
};
struct MayWrite {
    bool operator==(const MayWrite&) const = default;
};

using ScriptScan = std::variant<Unsupported, ReadOnly, MayWrite>;

ScriptScan static_scan(std::string_view script);

/// Whether `word` occurs in `text` with no identifier byte just before or after it.
bool contains_word(std::string_view text, std::string_view word);

} // namespace tarvo_db_js::scan
