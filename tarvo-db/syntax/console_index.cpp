/*
 * Keeps highlighting spans, statement ends and words of a console's text in blocks, so that an
 * edit rescans only the blocks around it. Offsets inside a block count from its own start, which
 * lets an unchanged block move with the text and be shared between copies of the index. Each block
 * also keeps the scanner and splitter states it began with; an update restarts from them and stops
 * where they agree again. The index does not hold the text: callers must pass the same text it was
 * last built or updated with. Table mentions are worked out on demand and cached per block.
 */
#include "tarvo-db/syntax/console_index.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-db/syntax/sql_complete.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tarvo_db::console_index {

namespace {

    using syntax::detail::ScanState;
    using syntax::detail::SpanScanner;
    using syntax::detail::SplitState;
    using syntax::detail::StatementSplitter;

    // A block ends at the first place to stop after this many bytes or lines.
    constexpr std::size_t BLOCK_BYTES = 4096;
    constexpr std::size_t BLOCK_LINES = 64;

    // Compares 64 bytes at a time while they agree, then single bytes, which also find the exact
    // place inside the first chunk that differs.
    std::size_t common_prefix(std::string_view a, std::string_view b)
    {
        const std::size_t n = std::min(a.size(), b.size());
        std::size_t i = 0;
        while (i + 64 <= n && std::memcmp(a.data() + i, b.data() + i, 64) == 0)
            i += 64;
        while (i < n && a[i] == b[i])
            ++i;
        return i;
    }

    // The limit must not exceed either length, since both loops index back from the ends by it
    // alone.
    std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit)
    {
        std::size_t i = 0;
        while (i + 64 <= limit
            && std::memcmp(a.data() + a.size() - i - 64, b.data() + b.size() - i - 64, 64) == 0)
            i += 64;
        while (i < limit && a[a.size() - 1 - i] == b[b.size() - 1 - i])
            ++i;
        return i;
    }

    // Sets len on both paths, as the caller steps by it whether or not the character belongs to a
    // word. The dot counts as a word character, so "shop.orders" stays one word.
    bool word_code_point(std::string_view t, std::size_t i, std::size_t& len)
    {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c < 0x80) {
            len = 1;
            return std::isalnum(c) || c == '_' || c == '.';
        }
        auto [cp, n] = tarvo_base::utf8::decode(t, i);
        len = n;
        return sql_complete::is_word(cp);
    }

    // Drops the qualifier: "shop.orders" gives "orders", and a word ending in a dot gives an empty
    // text.
    std::string_view after_last_dot(std::string_view w)
    {
        auto dot = w.rfind('.');
        return dot == std::string_view::npos ? w : w.substr(dot + 1);
    }

} // namespace

// Returns one replaced range: from the common start to the common end, in offsets of each text.
// "abc" to "abXc" has prefix 2 and suffix 1, so the edit is {2, 2, 3}: nothing removed, one byte
// added.
std::optional<TextEdit> edit_between(std::string_view before, std::string_view after)
{
    if (before.size() == after.size() && common_prefix(before, after) == before.size())
        return std::nullopt;
    const std::size_t prefix = common_prefix(before, after);
    // The suffix may use only what the prefix left. For "aa" to "aaa" the prefix is 2 and the
    // limit 0, giving {2, 2, 3}; without the limit the suffix would be 2 and the old end 0, before
    // the start.
    const std::size_t limit = std::min(before.size(), after.size()) - prefix;
    const std::size_t suffix = common_suffix(before, after, limit);
    return TextEdit { prefix, before.size() - suffix, after.size() - suffix };
}

KnownNames::KnownNames(std::vector<std::string> names)
    : names_(std::move(names))
{
    static std::atomic<std::uint64_t> counter { 0 };
    // The first generation is 1, so a block's matched_generation of 0 never equals that of a
    // constructed list and means "not matched yet".
    generation_ = ++counter;
    // Of names that differ only in ASCII case, try_emplace keeps the first, so find returns the
    // lowest index.
    for (std::size_t i = 0; i < names_.size(); ++i)
        lower_.try_emplace(tarvo_base::text::ascii_lower(names_[i]), i);
}

std::optional<std::size_t> KnownNames::find(std::string_view word) const
{
    auto it = lower_.find(tarvo_base::text::ascii_lower(word));
    if (it == lower_.end())
        return std::nullopt;
    return it->second;
}

ConsoleIndex::ConsoleIndex(tarvo_core::model::DbEngine engine, bool backslash_escapes)
    : engine_(engine)
    , backslash_(backslash_escapes)
{
    // Even an empty text gets one block of length 0, so the lookups that index blocks_ directly
    // have one to read.
    rebuild({});
}

void ConsoleIndex::rebuild(std::string_view text)
{
    std::vector<BlockPtr> fresh;
    std::size_t resume = 0;
    scan(text, 0, {}, SplitState::Normal, fresh, {}, 0, 0, 0, resume);
    blocks_ = std::move(fresh);
    size_ = text.size();
    recount();
}

// Turns the spans and ends gathered since the last block into one block with relative offsets, and
// empties both lists for the next. The states passed in are those at the block's start, not its
// end.
ConsoleIndex::BlockPtr ConsoleIndex::finish(std::string_view text, std::size_t from, std::size_t to,
    ScanState scan_state, SplitState split_state, std::vector<SyntaxSpan>& spans,
    std::vector<std::size_t>& ends) const
{
    auto b = std::make_shared<Block>();
    b->len = to - from;
    b->scan = scan_state;
    b->split = split_state;
    b->spans.reserve(spans.size());
    for (const auto& s : spans)
        b->spans.push_back({ s.start - from, s.end - from, s.kind });
    spans.clear();
    for (std::size_t e : ends)
        b->ends.push_back(static_cast<std::uint32_t>(e - from));
    ends.clear();
    std::size_t word_start = std::string_view::npos;
    for (std::size_t i = from; i < to;) {
        if (text[i] == '\'')
            ++b->quotes;
        std::size_t len = 1;
        const bool w = word_code_point(text, i, len);
        if (w && word_start == std::string_view::npos)
            word_start = i;
        if (!w && word_start != std::string_view::npos) {
            b->words.emplace_back(static_cast<std::uint32_t>(word_start - from),
                static_cast<std::uint32_t>(i - word_start));
            word_start = std::string_view::npos;
        }
        // A character's length may reach past the block, so the step is held at its end.
        i = std::min(to, i + len);
    }
    // A word still open at the end of the block is closed there; the loop only records a word when
    // it meets a character outside it.
    if (word_start != std::string_view::npos)
        b->words.emplace_back(static_cast<std::uint32_t>(word_start - from),
            static_cast<std::uint32_t>(to - word_start));
    return b;
}

// Scans from a block start until the text ends or an old block can be taken over. On return,
// resume is the index of the first old block to keep, or old.size() when none is. It reads starts_
// for the old positions, so recount() must not run before it.
void ConsoleIndex::scan(std::string_view text, std::size_t from, ScanState scan_state,
    SplitState split_state, std::vector<BlockPtr>& out, const std::vector<BlockPtr>& old,
    std::size_t old_first, std::ptrdiff_t delta, std::size_t min_stop, std::size_t& resume) const
{
    std::vector<SyntaxSpan> spans;
    std::vector<std::size_t> ends;
    SpanScanner hs(engine_, text, from, scan_state, spans);
    StatementSplitter sp(backslash_, split_state);
    std::size_t block_from = from, split_pos = from, lines = 0, cand = old_first;
    ScanState block_scan = scan_state;
    SplitState block_split = split_state;
    // The splitter trails the highlighter and catches up only where its state is needed; split_pos
    // makes sure each byte is fed once and in order.
    auto feed_to = [&](std::size_t p) {
        split_pos = sp.feed(text, split_pos, p, [&](std::size_t e) { ends.push_back(e); });
    };
    while (!hs.done()) {
        hs.step();
        if (!hs.at_cut())
            continue;
        const std::size_t p = hs.pos();
        // A newline counts towards the line limit only when the scanner can stop right after it.
        if (text[p - 1] == '\n')
            ++lines;
        // Before min_stop the text still differs from the old one, so equal states there would
        // prove nothing about what follows.
        if (p >= min_stop && !old.empty()) {
            // Old starts are shifted by the edit's change in length: after 3 inserted bytes, an
            // old block at 5000 is sought at 5003. Positions only grow, so cand never goes back.
            // The sums are signed because delta is negative when text was removed.
            while (cand < old.size()
                && static_cast<std::ptrdiff_t>(starts_[cand]) + delta
                    < static_cast<std::ptrdiff_t>(p))
                ++cand;
            if (cand < old.size()
                && static_cast<std::ptrdiff_t>(starts_[cand]) + delta
                    == static_cast<std::ptrdiff_t>(p)) {
                feed_to(p);
                // Both states must agree. The bytes from here on are the old ones, so the same
                // states give the same spans and ends, and the old blocks can stay. If only one
                // agreed, a string or comment could be carried on wrongly.
                if (hs.state() == old[cand]->scan && sp.state() == old[cand]->split) {
                    out.push_back(
                        finish(text, block_from, p, block_scan, block_split, spans, ends));
                    resume = cand;
                    return;
                }
            }
        }
        // The limits are tested only at places to stop, so a block may grow well past 4096 bytes
        // when the scanner offers none.
        if (p - block_from >= BLOCK_BYTES || lines >= BLOCK_LINES) {
            feed_to(p);
            out.push_back(finish(text, block_from, p, block_scan, block_split, spans, ends));
            block_from = p;
            block_scan = hs.state();
            block_split = sp.state();
            lines = 0;
        }
    }
    feed_to(text.size());
    // No empty block is added when the last one ended exactly at the end of the text, but an empty
    // text still yields one.
    if (block_from < text.size() || out.empty())
        out.push_back(finish(text, block_from, text.size(), block_scan, block_split, spans, ends));
    resume = old.size();
}

// Replaces the blocks touched by the edit and keeps those before and after it. The text is the one
// after the edit; the index must still describe the one before.
void ConsoleIndex::update(std::string_view text, const TextEdit& edit)
{
    // An edit that does not fit falls back to a full scan. The lengths must add up: with 100 bytes
    // indexed, an edit {10, 12, 15} needs a text of 103.
    if (blocks_.empty() || edit.start > size_ || edit.old_end > size_ || edit.start > edit.old_end
        || edit.new_end < edit.start || text.size() + edit.old_end != size_ + edit.new_end) {
        rebuild(text);
        return;
    }
    const std::size_t b = block_of(edit.start);
    const auto delta
        = static_cast<std::ptrdiff_t>(edit.new_end) - static_cast<std::ptrdiff_t>(edit.old_end);
    std::vector<BlockPtr> fresh;
    std::size_t resume = blocks_.size();
    // The search for an old block starts at b + 1, as the block holding the start of the edit is
    // always scanned anew.
    scan(text, starts_[b], blocks_[b]->scan, blocks_[b]->split, fresh, blocks_, b + 1, delta,
        edit.new_end, resume);
    std::vector<BlockPtr> next;
    next.reserve(b + fresh.size() + (blocks_.size() - resume));
    next.insert(next.end(), blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    const std::size_t fresh_end = next.size() + fresh.size();
    next.insert(next.end(), fresh.begin(), fresh.end());
    next.insert(next.end(), blocks_.begin() + static_cast<std::ptrdiff_t>(resume), blocks_.end());
    // The name lists of the neighbours read words across the splice: give them fresh caches,
    // on copies, as the blocks may be shared with other copies of the index.
    auto refresh = [&](std::size_t k) {
        auto copy = std::make_shared<Block>(*next[k]);
        copy->mentions.reset();
        copy->matched.clear();
        copy->matched_generation = 0;
        next[k] = std::move(copy);
    };
    // mentions_of reads up to two words past a block's own, so earlier blocks are refreshed until
    // three words have been passed; blocks with few or no words do not end the reach.
    std::size_t seen = 0;
    for (std::size_t k = b; k-- > 0 && seen < 3;) {
        refresh(k);
        seen += next[k]->words.size();
    }
    // In the other direction it reads one word back, so the first later block with a word is the
    // last one affected.
    seen = 0;
    for (std::size_t k = fresh_end; k < next.size() && seen < 1; ++k) {
        refresh(k);
        seen += next[k]->words.size();
    }
    blocks_ = std::move(next);
    size_ = text.size();
    recount();
}

// Builds the running totals, each with one entry more than there are blocks: starts_ ends with the
// text's length, end_prefix_ with the number of ends. Must follow every change of blocks_.
void ConsoleIndex::recount()
{
    starts_.assign(blocks_.size() + 1, 0);
    end_prefix_.assign(blocks_.size() + 1, 0);
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
        starts_[k + 1] = starts_[k] + blocks_[k]->len;
        end_prefix_[k + 1] = end_prefix_[k] + blocks_[k]->ends.size();
    }
}

// With starts_ {0, 4096, 8000}, position 4096 belongs to block 1, and so does 8000 or beyond: the
// final entry is left out of the search, so the result is always a real block.
std::size_t ConsoleIndex::block_of(std::size_t pos) const
{
    auto it = std::upper_bound(starts_.begin(), starts_.end() - 1, pos);
    std::size_t k = static_cast<std::size_t>(it - starts_.begin());
    return k == 0 ? 0 : k - 1;
}

// Returns the spans that overlap [a, b) whole, not clipped to the range.
std::vector<SyntaxSpan> ConsoleIndex::spans(std::size_t a, std::size_t b) const
{
    std::vector<SyntaxSpan> out;
    if (blocks_.empty() || a >= b)
        return out;
    for (std::size_t k = block_of(a); k < blocks_.size() && starts_[k] < b; ++k) {
        const std::size_t base = starts_[k];
        for (const auto& s : blocks_[k]->spans)
            if (base + s.start < b && base + s.end > a)
                out.push_back({ base + s.start, base + s.end, s.kind });
    }
    return out;
}

std::vector<SyntaxSpan> ConsoleIndex::all_spans() const
{
    return spans(0, size_ + 1);
}

// k must be below the number of ends. With end_prefix_ {0, 2, 2, 5} and k = 2, the upper bound is
// entry 3, so b is 2: block 1, which has no ends, is skipped, and the first end of block 2 is
// read.
std::size_t ConsoleIndex::end_at(std::size_t k) const
{
    auto it = std::upper_bound(end_prefix_.begin(), end_prefix_.end(), k);
    const std::size_t b = static_cast<std::size_t>(it - end_prefix_.begin()) - 1;
    return starts_[b] + blocks_[b]->ends[k - end_prefix_[b]];
}

// Counts the ends strictly before pos. An end at pos itself is not counted, so the result is also
// the index of the segment that pos lies in.
std::size_t ConsoleIndex::ends_before(std::size_t pos) const
{
    const std::size_t b = block_of(pos);
    const auto& ends = blocks_[b]->ends;
    const std::size_t rel = pos - std::min(pos, starts_[b]);
    return end_prefix_[b]
        + static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), rel) - ends.begin());
}

std::size_t ConsoleIndex::segment_count() const
{
    const std::size_t n = end_count();
    // Text after the last end is a segment of its own. A 3-byte text with an end at 1 has two
    // segments; a 2-byte one with the same end has one.
    const std::size_t tail_from = n == 0 ? 0 : end_at(n - 1) + 1;
    return n + (tail_from < size_ ? 1 : 0);
}

ConsoleIndex::Segment ConsoleIndex::segment(std::size_t k) const
{
    Segment s;
    s.index = k;
    s.from = k == 0 ? 0 : end_at(k - 1) + 1;
    s.to = k < end_count() ? end_at(k) + 1 : size_;
    return s;
}

std::optional<Range> ConsoleIndex::piece(std::string_view text, const Segment& s) const
{
    return syntax::detail::statement_piece(text, s.from, s.to);
}

std::vector<Range> ConsoleIndex::statements(std::string_view text) const
{
    std::vector<Range> out;
    const std::size_t n = segment_count();
    for (std::size_t k = 0; k < n; ++k)
        if (auto p = piece(text, segment(k)))
            out.push_back(*p);
    return out;
}

// The end of a piece counts as inside it, so a caret just behind a statement still finds it. The
// segment before is tried first and wins where two pieces touch.
std::optional<Range> ConsoleIndex::statement_at(std::string_view text, std::size_t pos) const
{
    if (size_ == 0 || pos > size_)
        return std::nullopt;
    const std::size_t k = ends_before(pos);
    auto holds
        = [&](const std::optional<Range>& r) { return r && r->first <= pos && pos <= r->second; };
    if (k > 0)
        if (auto p = piece(text, segment(k - 1)); holds(p))
            return p;
    if (k < segment_count())
        if (auto p = piece(text, segment(k)); holds(p))
            return p;
    return std::nullopt;
}

// Tries in turn the marked statements, those the selection overlaps, the one at the caret, the
// nearest one ending before the caret, and the first of the text. Empty only when the text has no
// statement.
std::vector<Range> ConsoleIndex::to_run(std::string_view text, const std::set<std::size_t>& marks,
    std::size_t selection_start, std::size_t selection_end, std::size_t caret) const
{
    const std::size_t count = segment_count();
    std::optional<Range> first;
    for (std::size_t k = 0; k < count && !first; ++k)
        first = piece(text, segment(k));
    if (!first)
        return {};
    std::vector<Range> out;
    for (std::size_t m : marks) {
        if (m >= size_)
            continue;
        const std::size_t k = ends_before(m);
        // A mark counts only when it is exactly where a statement starts; one left elsewhere by an
        // edit is passed over.
        if (k < count)
            if (auto p = piece(text, segment(k)); p && p->first == m)
                out.push_back(*p);
    }
    if (!out.empty())
        return out;
    if (selection_start < selection_end) {
        for (std::size_t k = ends_before(std::min(selection_start, size_)); k < count; ++k) {
            const Segment s = segment(k);
            if (s.from >= selection_end)
                break;
            if (auto p = piece(text, s);
                p && p->first < selection_end && selection_start < p->second)
                out.push_back(*p);
        }
        if (!out.empty())
            return out;
    }
    if (auto r = statement_at(text, caret))
        return { *r };
    // Behind the last end with no text after it, ends_before equals count, one past the last
    // segment, hence the cap. The count is at least 1 here because a first statement was found.
    const std::size_t top = std::min(ends_before(std::min(caret, size_)), count - 1);
    for (std::size_t k = top + 1; k-- > 0;)
        if (auto p = piece(text, segment(k)); p && p->second < caret)
            return { *p };
    return { *first };
}

// Whole blocks add their stored count and only the block holding pos is read. A doubled quote adds
// two and leaves the answer as it was.
bool ConsoleIndex::odd_quotes_before(std::string_view text, std::size_t pos) const
{
    pos = std::min(pos, size_);
    const std::size_t b = block_of(pos);
    std::size_t n = 0;
    for (std::size_t k = 0; k < b; ++k)
        n += blocks_[k]->quotes;
    n += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(starts_[b]),
        text.begin() + static_cast<std::ptrdiff_t>(pos), '\''));
    return n % 2 == 1;
}

const std::vector<ConsoleIndex::Mention>& ConsoleIndex::mentions_of(
    std::string_view text, std::size_t b) const
{
    const Block& block = *blocks_[b];
    if (block.mentions)
        return *block.mentions;
    auto word_at = [&](std::size_t k, std::size_t j) {
        const auto [off, len] = blocks_[k]->words[j];
        return text.substr(starts_[k] + off, len);
    };
    // The sequence is the last word before the block, if there is one, then the block's own words,
    // then up to two after it, so a table name and its alias may lie on either side of a block
    // border.
    std::vector<std::string_view> seq;
    bool has_prev = false;
    for (std::size_t k = b; k-- > 0;)
        if (!blocks_[k]->words.empty()) {
            seq.push_back(word_at(k, blocks_[k]->words.size() - 1));
            has_prev = true;
            break;
        }
    const std::size_t own_first = seq.size();
    for (std::size_t j = 0; j < block.words.size(); ++j)
        seq.push_back(word_at(b, j));
    const std::size_t own_end = seq.size();
    for (std::size_t k = b + 1; k < blocks_.size() && seq.size() < own_end + 2; ++k)
        for (std::size_t j = 0; j < blocks_[k]->words.size() && seq.size() < own_end + 2; ++j)
            seq.push_back(word_at(k, j));
    (void)has_prev;
    std::vector<Mention> out;
    for (std::size_t i = own_first; i < own_end; ++i) {
        // The words before a table are short: a long word (a literal of megabytes) is none of
        // them, and is not lowered to find that out.
        if (i == 0 || seq[i - 1].size() > 6
            || !sql_complete::takes_table(tarvo_base::text::ascii_lower(seq[i - 1])))
            continue;
        Mention m;
        m.candidate = std::string(after_last_dot(seq[i]));
        m.followed = i + 1 < seq.size();
        if (m.followed) {
            // Where takes_table accepts "from", the words "from shop.orders as o" give the
            // candidate "orders" and the alias "o": the "as" is stepped over. With nothing after
            // "as", the alias stays unset.
            std::size_t alias = i + 1;
            if (!tarvo_base::text::iequals_ascii(seq[alias], "as"))
                m.alias = std::string(seq[alias]);
            else if (alias + 1 < seq.size())
                m.alias = std::string(seq[alias + 1]);
        }
        out.push_back(std::move(m));
    }
    // A mention owns its strings, so the cache outlives the text it was read from.
    block.mentions = std::move(out);
    return *block.mentions;
}

// Lists each known table once, in order of first mention and in the spelling of the known list
// rather than the text's.
std::vector<std::string> ConsoleIndex::statement_tables(
    std::string_view text, const KnownNames& known) const
{
    std::vector<std::string> out;
    std::vector<bool> taken(known.names().size(), false);
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = *blocks_[b];
        if (block.words.empty())
            continue;
        // The matches are indices into one particular list of names, so another generation makes
        // them void; the mentions do not depend on the list and are kept.
        if (block.matched_generation != known.generation()) {
            block.matched.clear();
            for (const auto& m : mentions_of(text, b))
                if (auto i = known.find(m.candidate); i
                    && std::find(block.matched.begin(), block.matched.end(), *i)
                        == block.matched.end())
                    block.matched.push_back(*i);
            block.matched_generation = known.generation();
        }
        for (std::size_t i : block.matched)
            if (!taken[i]) {
                taken[i] = true;
                out.push_back(known.names()[i]);
            }
    }
    return out;
}

// A table's own name goes before any alias. Aliases are searched through the whole text, not just
// one statement, and one whose table is unknown does not end the search.
std::optional<std::string> ConsoleIndex::resolve_qualifier(
    std::string_view text, std::string_view qualifier, const KnownNames& known) const
{
    if (auto i = known.find(qualifier))
        return known.names()[*i];
    for (std::size_t b = 0; b < blocks_.size(); ++b)
        for (const auto& m : mentions_of(text, b)) {
            if (!m.followed || !m.alias || !tarvo_base::text::iequals_ascii(*m.alias, qualifier))
                continue;
            if (auto i = known.find(m.candidate))
                return known.names()[*i];
        }
    return std::nullopt;
}

} // namespace tarvo_db::console_index
