#pragma once

// What a query console knows about its text, kept current edit by edit: the highlight spans,
// the statement ends, the names after FROM, JOIN, INTO, UPDATE and TABLE with their aliases,
// and the single quotes. The text is cut into blocks at places where the highlighter and the
// statement splitter can stop and resume (line starts, and the punctuation , ; ( ) inside long
// lines); an edit scans again from the start of its block until both scanners reach the start
// of an old block in the same state, so a keystroke costs the size of a block or two, not of the
// text. Every answer equals what the whole-text functions of db_syntax and sql_complete give for
// the same text.
// Threading: a plain value; copies share their blocks, so a copy may be updated on another
// thread while the original answers queries.

#include "tarvo-core/model/database.hpp"
#include "tarvo-db/syntax/detail/syntax_scan.hpp"
#include "tarvo-db/syntax/syntax.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvo_db::console_index {

using syntax::Range;
using syntax::SyntaxSpan;

/// One edit: [start, old_end) of the old text became [start, new_end) of the new text.
struct TextEdit {
    std::size_t start = 0;
    std::size_t old_end = 0;
    std::size_t new_end = 0;
    bool operator==(const TextEdit&) const = default;
};

/// The smallest edit that turns `before` into `after` (common prefix and suffix); none when
/// they are equal. Offsets are not moved to character boundaries.
std::optional<TextEdit> edit_between(std::string_view before, std::string_view after);

/// The object names completion knows, looked up ignoring ASCII case; the first spelling wins.
class KnownNames {
public:
    KnownNames() = default;
    explicit KnownNames(std::vector<std::string> names);
    const std::vector<std::string>& names() const { return names_; }
    /// Changes whenever the list does; 0 for no list.
    std::uint64_t generation() const { return generation_; }
    /// The index of the name that equals `word` ignoring ASCII case.
    std::optional<std::size_t> find(std::string_view word) const;

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::size_t> lower_;
    std::uint64_t generation_ = 0;
};

class ConsoleIndex {
public:
    /// `backslash_escapes`: quoted texts of the engine's dialect take backslash escapes.
    ConsoleIndex(tarvo_core::model::DbEngine engine, bool backslash_escapes);

    /// Indexes a whole text anew.
    void rebuild(std::string_view text);
    /// Follows one edit; `text` is the whole text after it.
    void update(std::string_view text, const TextEdit& edit);
    /// The length of the text indexed.
    std::size_t size() const { return size_; }
    std::size_t block_count() const { return blocks_.size(); }

    /// The highlight spans that overlap [a, b), in text order, not clipped.
    std::vector<SyntaxSpan> spans(std::size_t a, std::size_t b) const;
    /// Every span; what syntax::spans gives for the whole text.
    std::vector<SyntaxSpan> all_spans() const;

    /// Every statement; what syntax::statements gives for the whole text.
    std::vector<Range> statements(std::string_view text) const;
    /// The statements one Run executes, by the rule of syntax::statements_to_run.
    std::vector<Range> to_run(std::string_view text, const std::set<std::size_t>& marks,
        std::size_t selection_start, std::size_t selection_end, std::size_t caret) const;
    /// The first statement whose range holds `pos`, its ends included.
    std::optional<Range> statement_at(std::string_view text, std::size_t pos) const;

    /// The text before `pos` holds an odd number of single quotes.
    bool odd_quotes_before(std::string_view text, std::size_t pos) const;
    /// What sql_complete::statement_tables gives for the whole text.
    std::vector<std::string> statement_tables(std::string_view text, const KnownNames& known) const;
    /// What sql_complete::resolve_qualifier gives for the whole text.
    std::optional<std::string> resolve_qualifier(
        std::string_view text, std::string_view qualifier, const KnownNames& known) const;

private:
    struct Mention {
        std::string candidate; // the word after the keyword, after its last full stop
        std::optional<std::string> alias; // the next word, or the one after AS
        bool followed = false; // some word follows the candidate
    };
    struct Block {
        std::size_t len = 0;
        syntax::detail::ScanState scan;
        syntax::detail::SplitState split = syntax::detail::SplitState::Normal;
        std::vector<SyntaxSpan> spans; // offsets from the block start
        std::vector<std::uint32_t> ends; // the semicolons that end statements
        std::vector<std::pair<std::uint32_t, std::uint32_t>> words; // (offset, length)
        std::uint32_t quotes = 0;
        // Caches of the UI thread's copy; filled by the queries.
        mutable std::optional<std::vector<Mention>> mentions;
        mutable std::vector<std::size_t> matched;
        mutable std::uint64_t matched_generation = 0;
    };
    using BlockPtr = std::shared_ptr<Block>;
    struct Segment {
        std::size_t from = 0, to = 0; // [from, to): up to and with its semicolon
        std::size_t index = 0; // counts the semicolons before it
    };

    void scan(std::string_view text, std::size_t from, syntax::detail::ScanState scan_state,
        syntax::detail::SplitState split_state, std::vector<BlockPtr>& out,
        const std::vector<BlockPtr>& old, std::size_t old_first, std::ptrdiff_t delta,
        std::size_t min_stop, std::size_t& resume) const;
    BlockPtr finish(std::string_view text, std::size_t from, std::size_t to,
        syntax::detail::ScanState scan_state, syntax::detail::SplitState split_state,
        std::vector<SyntaxSpan>& spans, std::vector<std::size_t>& ends) const;
    void recount();
    std::size_t block_of(std::size_t pos) const;
    const std::vector<Mention>& mentions_of(std::string_view text, std::size_t b) const;

    // Statement ends as one sorted sequence over the blocks.
    std::size_t end_count() const { return end_prefix_.empty() ? 0 : end_prefix_.back(); }
    std::size_t end_at(std::size_t k) const;
    /// How many statement ends lie before `pos`.
    std::size_t ends_before(std::size_t pos) const;
    Segment segment(std::size_t k) const;
    std::size_t segment_count() const;
    std::optional<Range> piece(std::string_view text, const Segment& s) const;

    tarvo_core::model::DbEngine engine_;
    bool backslash_;
    std::vector<BlockPtr> blocks_;
    std::vector<std::size_t> starts_; // block start offsets, one more than the blocks
    std::vector<std::size_t> end_prefix_; // statement ends before each block, one more
    std::size_t size_ = 0;
};

} // namespace tarvo_db::console_index
