/*
 * Stores text as an immutable tree of shared chunks in which each node carries summed lengths,
 * line counts and UTF-16 counts. Text is split into chunks and built bottom-up by bulk_load;
 * lookups go through locate, which descends by comparing running totals with a target, and then
 * finish inside the one chunk found. An edit builds a new tree: prefix_of and suffix_of keep the
 * untouched chunks, the touched ones are rebuilt with the new text, and concat joins the three
 * parts while sharing subtrees with the old rope. Chunks walks a byte range with a stack of node
 * positions and keeps its own rope copy, so those nodes stay alive.
 */
#include "widget-kit/kit/rope.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace widget_kit::kit {

namespace rope_detail {

    using NodePtr = std::shared_ptr<const Node>;

    // A leaf holds chunks, an inner node children of height `height - 1`; `summaries` has one entry
    // per item.
    struct Node {
        // Zero marks a leaf. The children of one node share a height, so all leaves lie at the
        // same depth and concat can match trees by height alone.
        std::uint32_t height = 0;
        // The sum of `summaries` in order; a parent copies it into its own entry for this node, so
        // it must be final before the node is linked in.
        TextSummary summary;
        // Kept beside the items so that a seek can skip a child without following its pointer.
        // Index i here describes item i of `chunks` or `children`.
        std::vector<TextSummary> summaries;
        std::vector<Chunk> chunks;
        std::vector<NodePtr> children;

        bool is_leaf() const { return height == 0; }
        std::size_t count() const { return is_leaf() ? chunks.size() : children.size(); }
    };

} // namespace rope_detail

using rope_detail::Node;
using rope_detail::NodePtr;

namespace {

    // UTF-8 bytes after the first of a character have the form 10xxxxxx, so masking the top two
    // bits leaves 0x80, as for 0xA9.
    bool is_continuation(unsigned char c)
    {
        return (c & 0xC0) == 0x80;
    }

    // ASCII text has as many UTF-16 units as bytes, so a true result lets callers skip decoding.
    bool all_ascii(std::string_view s)
    {
        const char* p = s.data();
        std::size_t n = s.size();
        // 64 bytes at a time: OR the words together and test the high bits once.
        while (n >= 64) {
            std::uint64_t acc = 0;
            for (int i = 0; i < 8; ++i) {
                std::uint64_t w;
                // memcpy allows reading a word from an address that is not aligned for it.
                std::memcpy(&w, p + i * 8, 8);
                acc |= w;
            }
            // The mask picks the top bit of each of the eight bytes, so byte order does not
            // matter. One set bit anywhere in the 64 bytes survives the OR.
            if (acc & 0x8080808080808080ull)
                return false;
            p += 64;
            n -= 64;
        }
        for (std::size_t i = 0; i < n; ++i)
            if (static_cast<unsigned char>(p[i]) >= 0x80)
                return false;
        return true;
    }

    // Reads the length from the high bits of the lead byte: 0xC3 >> 5 is 6, giving 2; 0xE2 >> 4 is
    // 14, giving 3; 0xF0 >> 3 is 30, giving 4. The result can reach past the end of a truncated
    // text, so callers must bound their index. It is at least 1, which keeps their loops moving.
    std::size_t char_len(unsigned char lead)
    {
        if (lead < 0x80)
            return 1;
        if ((lead >> 5) == 6)
            return 2;
        if ((lead >> 4) == 14)
            return 3;
        if ((lead >> 3) == 30)
            return 4;
        return 1; // a stray byte counts as one character
    }

    // A leaf of chunks whose summaries are known already (taken over from other leaves).
    NodePtr make_leaf(std::vector<Chunk> chunks, std::vector<TextSummary> summaries)
    {
        auto n = std::make_shared<Node>();
        n->height = 0;
        for (const auto& sum : summaries)
            n->summary += sum;
        // The sums are taken before this move, since the vector is given away here.
        n->summaries = std::move(summaries);
        n->chunks = std::move(chunks);
        return n;
    }

    // Scans the text of each chunk, so it is meant for new chunks; existing ones go through the
    // overload that takes their summaries.
    NodePtr make_leaf(std::vector<Chunk> chunks)
    {
        std::vector<TextSummary> summaries;
        summaries.reserve(chunks.size());
        for (const auto& c : chunks)
            summaries.push_back(TextSummary::of(c.str()));
        return make_leaf(std::move(chunks), std::move(summaries));
    }

    // Takes its height from the first child, and the others must match it. The list must not be
    // empty, so an empty result has to be expressed as empty_leaf instead.
    NodePtr make_inner(std::vector<NodePtr> children)
    {
        assert(!children.empty());
        auto n = std::make_shared<Node>();
        n->height = children.front()->height + 1;
        n->summaries.reserve(children.size());
        for (const auto& c : children) {
            assert(c->height + 1 == n->height);
            n->summaries.push_back(c->summary);
            n->summary += c->summary;
        }
        n->children = std::move(children);
        return n;
    }

    // One node serves as the root of empty ropes and as the neutral part in concat. Sharing it
    // works because nodes are const once built.
    const NodePtr& empty_leaf()
    {
        static const NodePtr leaf = make_leaf({});
        return leaf;
    }

    // Looks at leaves alone: an inner node has at least one child, and emptiness is represented by
    // a leaf without chunks.
    bool is_empty(const NodePtr& n)
    {
        return n->is_leaf() && n->chunks.empty();
    }

    // The items of one level: chunks with their summaries for leaves, children for inner nodes.
    struct Items {
        std::vector<Chunk> chunks;
        std::vector<TextSummary> summaries;
        std::vector<NodePtr> children;
        // Valid because one Items holds a single level, so at most one of `chunks` and `children`
        // is filled.
        std::size_t size() const { return children.empty() ? chunks.size() : children.size(); }
        // Copies the half-open range [from, to). For inner nodes this copies pointers, so the
        // subtrees themselves are shared.
        void append(const Node& n, std::size_t from, std::size_t to)
        {
            if (n.is_leaf()) {
                chunks.insert(chunks.end(), n.chunks.begin() + std::ptrdiff_t(from),
                    n.chunks.begin() + std::ptrdiff_t(to));
                summaries.insert(summaries.end(), n.summaries.begin() + std::ptrdiff_t(from),
                    n.summaries.begin() + std::ptrdiff_t(to));
            } else {
                children.insert(children.end(), n.children.begin() + std::ptrdiff_t(from),
                    n.children.begin() + std::ptrdiff_t(to));
            }
        }
        void append(const Node& n) { append(n, 0, n.count()); }
        NodePtr node(bool leaf, std::size_t from, std::size_t to) const
        {
            if (leaf)
                return make_leaf(
                    { chunks.begin() + std::ptrdiff_t(from), chunks.begin() + std::ptrdiff_t(to) },
                    { summaries.begin() + std::ptrdiff_t(from),
                        summaries.begin() + std::ptrdiff_t(to) });
            return make_inner(
                { children.begin() + std::ptrdiff_t(from), children.begin() + std::ptrdiff_t(to) });
        }
    };

    // For an inner `src` the range must not be empty, because make_inner needs a child; prefix_of
    // and suffix_of substitute empty_leaf in that case.
    NodePtr node_from_range(const Node& src, std::size_t from, std::size_t to)
    {
        Items items;
        items.append(src, from, to);
        return items.node(src.is_leaf(), 0, items.size());
    }

    // One node when the items fit the fan-out, else two halves.
    std::vector<NodePtr> pack(bool leaf, const Items& items)
    {
        std::size_t n = leaf ? items.chunks.size() : items.children.size();
        if (n <= Rope::kFanOut)
            return { items.node(leaf, 0, n) };
        // Rounds up, so 9 items become 5 and 4. Halving keeps both nodes well filled and within
        // the fan-out, as the callers pass at most two nodes' worth of items.
        std::size_t half = (n + 1) / 2;
        return { items.node(leaf, 0, half), items.node(leaf, half, n) };
    }

    // Two trees of the same height as one or two nodes of that height.
    std::vector<NodePtr> join_same(const NodePtr& a, const NodePtr& b)
    {
        Items items;
        items.append(*a);
        items.append(*b);
        return pack(a->is_leaf(), items);
    }

    // a (taller) followed by b: one or two nodes of a's height.
    std::vector<NodePtr> concat_right(const NodePtr& a, const NodePtr& b)
    {
        // Walks down the right edge of `a` until the heights match, joins there, and rebuilds one
        // node per level on the way back. The other children of `a` are reused as they are.
        const NodePtr& last = a->children.back();
        std::vector<NodePtr> sub
            = last->height == b->height ? join_same(last, b) : concat_right(last, b);
        Items items;
        items.append(*a, 0, a->children.size() - 1);
        // `sub` replaces the last child and may hold two nodes, so this level can grow by one item
        // and overflow in turn; pack then splits it and passes the split upward.
        items.children.insert(items.children.end(), sub.begin(), sub.end());
        return pack(false, items);
    }

    // a followed by b (taller): one or two nodes of b's height.
    std::vector<NodePtr> concat_left(const NodePtr& a, const NodePtr& b)
    {
        // The mirror of concat_right, descending the left edge of `b`. The joined nodes must come
        // before the remaining children to keep the text in order.
        const NodePtr& first = b->children.front();
        std::vector<NodePtr> sub
            = first->height == a->height ? join_same(a, first) : concat_left(a, first);
        Items items;
        items.children = std::move(sub);
        items.append(*b, 1, b->children.size());
        return pack(false, items);
    }

    // Accepts trees of any two heights. Empty trees are returned around first, so that no leaf
    // without chunks ends up inside a larger tree.
    NodePtr concat(const NodePtr& a, const NodePtr& b)
    {
        if (is_empty(a))
            return b;
        if (is_empty(b))
            return a;
        std::vector<NodePtr> parts;
        if (a->height == b->height)
            parts = join_same(a, b);
        else if (a->height > b->height)
            parts = concat_right(a, b);
        else
            parts = concat_left(a, b);
        // Two parts mean the split reached the top, and a new root makes the tree one level
        // taller.
        NodePtr root = parts.size() == 1 ? parts.front() : make_inner(std::move(parts));
        // A root with a single inner child adds height without content.
        while (!root->is_leaf() && root->children.size() == 1)
            root = root->children.front();
        return root;
    }

    // Every chunk that ends at or before `offset`.
    NodePtr prefix_of(const NodePtr& node, std::size_t offset)
    {
        std::size_t acc = 0;
        std::size_t n = node->count();
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t end = acc + node->summaries[i].len;
            if (end <= offset) {
                acc = end;
                continue;
            }
            // With i == 0 nothing lies wholly before the offset at this level, and an empty range
            // could not form an inner node.
            NodePtr kept = i == 0 ? empty_leaf() : node_from_range(*node, 0, i);
            // In a leaf, item i is a chunk that extends past the offset, so it is dropped whole.
            // With chunks of 4, 4 and 4 bytes, offset 6 keeps the first and offset 8 the first
            // two.
            if (node->is_leaf())
                return kept;
            // Child i straddles the offset, so the search goes on inside it with the offset made
            // relative to its start. The result may be shorter than `kept`, which concat evens
            // out.
            return concat(kept, prefix_of(node->children[i], offset - acc));
        }
        // All items end by the offset, so the node is shared unchanged.
        return node;
    }

    // Every chunk that starts at or after `offset`.
    NodePtr suffix_of(const NodePtr& node, std::size_t offset)
    {
        std::size_t acc = 0;
        std::size_t n = node->count();
        for (std::size_t i = 0; i < n; ++i) {
            // The offset falls exactly on an item's start, so that item and the rest are kept
            // whole without descending.
            if (acc >= offset)
                return i == 0 ? node : node_from_range(*node, i, n);
            std::size_t end = acc + node->summaries[i].len;
            if (end <= offset) {
                acc = end;
                continue;
            }
            // Everything after the straddling item. With chunks of 4, 4 and 4 bytes, offset 6
            // drops the middle chunk and keeps the third; `replaced` carries over the text of
            // dropped chunks itself.
            NodePtr rest = i + 1 < n ? node_from_range(*node, i + 1, n) : empty_leaf();
            if (node->is_leaf())
                return rest;
            return concat(suffix_of(node->children[i], offset - acc), rest);
        }
        return empty_leaf();
    }

    // Builds whole levels from the leaves up, so the heights within a level agree. The last node
    // of a level may be underfilled, even down to one item.
    NodePtr bulk_load(std::vector<Chunk> chunks)
    {
        if (chunks.empty())
            return empty_leaf();
        std::vector<NodePtr> level;
        for (std::size_t i = 0; i < chunks.size(); i += Rope::kFanOut) {
            std::size_t to = std::min(chunks.size(), i + Rope::kFanOut);
            level.push_back(make_leaf({ chunks.begin() + i, chunks.begin() + to }));
        }
        while (level.size() > 1) {
            std::vector<NodePtr> up;
            for (std::size_t i = 0; i < level.size(); i += Rope::kFanOut) {
                std::size_t to = std::min(level.size(), i + Rope::kFanOut);
                up.push_back(make_inner({ level.begin() + i, level.begin() + to }));
            }
            level = std::move(up);
        }
        return level.front();
    }

    std::vector<Chunk> chunks_of(std::string_view text)
    {
        std::vector<Chunk> out;
        for (auto piece : split_into_chunks(text))
            out.push_back(Chunk::from_str(piece));
        return out;
    }

    // The running position of a seek: only the dimensions seeks compare, so skipping a child
    // costs three additions rather than a full summary combine.
    struct Position {
        std::uint64_t len = 0;
        std::uint64_t len_utf16 = 0;
        TextPoint lines;
        void add(const TextSummary& s)
        {
            len += s.len;
            len_utf16 += s.len_utf16;
            // A row break in `s` restarts the column: from column 5, adding {0, 3} gives 8, while
            // adding {1, 3} gives 3.
            lines.column = s.lines.row > 0 ? s.lines.column : lines.column + s.lines.column;
            lines.row += s.lines.row;
        }
    };

    // The chunk found by descending to the first item whose running total `reaches` the target.
    struct Located {
        // Stays null when the rope has no chunks, which callers check or rule out beforehand.
        const Chunk* chunk = nullptr;
        Position before; // everything before the chunk
    };

    // `reaches` must stay true once it has become true as the position grows. With chunks of 10
    // and 10 bytes and target 10, `>=` finds the end of the first chunk and `>` the start of the
    // second.
    template <class Reaches> Located locate(const Node* node, Reaches reaches)
    {
        Located out;
        for (;;) {
            std::size_t n = node->count();
            if (n == 0)
                return out;
            std::size_t i = 0;
            // The last item is taken untested, so a target beyond the end lands in the last chunk
            // rather than nowhere.
            for (; i + 1 < n; ++i) {
                Position after = out.before;
                after.add(node->summaries[i]);
                if (reaches(after))
                    break;
                out.before = after;
            }
            if (node->is_leaf()) {
                out.chunk = &node->chunks[i];
                return out;
            }
            node = node->children[i].get();
        }
    }

} // namespace

// ---- TextSummary -------------------------------------------------------------------------------

TextSummary TextSummary::of(std::string_view text)
{
    TextSummary s;
    s.len = text.size();
    std::uint32_t rows = 0;
    std::size_t line_start = 0;
    bool first = true;
    auto take_line = [&](std::uint32_t row, std::size_t line_len) {
        // Strictly greater, so the earliest row wins a tie; operator+= follows the same rule.
        if (line_len > s.longest_row_len) {
            s.longest_row = row;
            s.longest_row_len = std::uint32_t(line_len);
        }
    };
    for (const char* p = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
         p;) {
        std::size_t at = std::size_t(p - text.data());
        std::size_t len = at - line_start;
        if (first)
            s.first_line_len = std::uint32_t(len), first = false;
        take_line(rows, len);
        ++rows;
        line_start = at + 1;
        p = line_start < text.size() ? static_cast<const char*>(
                std::memchr(text.data() + line_start, '\n', text.size() - line_start))
                                     : nullptr;
    }
    // What follows the last newline is a row too, even when empty: "ab\n" ends at row 1, column 0.
    std::size_t tail = text.size() - line_start;
    if (first)
        s.first_line_len = std::uint32_t(tail);
    take_line(rows, tail);
    s.last_line_len = std::uint32_t(tail);
    s.lines = { rows, std::uint32_t(tail) };
    s.len_utf16 = utf16_len(text);
    return s;
}

TextSummary& TextSummary::operator+=(const TextSummary& b)
{
    // The old values are needed after the members have been overwritten, for example `a.lines.row`
    // below.
    TextSummary a = *this;
    len = a.len + b.len;
    len_utf16 = a.len_utf16 + b.len_utf16;
    lines.row = a.lines.row + b.lines.row;
    lines.column = b.lines.row > 0 ? b.lines.column : a.lines.column + b.lines.column;
    first_line_len = a.lines.row > 0 ? a.first_line_len : a.first_line_len + b.first_line_len;
    last_line_len = b.lines.row > 0 ? b.last_line_len : a.last_line_len + b.last_line_len;
    longest_row = a.longest_row;
    longest_row_len = a.longest_row_len;
    // The last line of `a` and the first of `b` become one row, which may beat both sides.
    // "ab\ncd" plus "ef\ng" joins "cd" and "ef" into row 1 with length 4.
    std::uint32_t joined = a.last_line_len + b.first_line_len;
    if (joined > longest_row_len)
        longest_row = a.lines.row, longest_row_len = joined;
    if (b.longest_row_len > longest_row_len)
        longest_row = a.lines.row + b.longest_row, longest_row_len = b.longest_row_len;
    return *this;
}

// ---- Chunk, free functions ---------------------------------------------------------------------

Chunk Chunk::from_str(std::string_view text)
{
    Chunk c;
    // Copies the text once into an immutable string; copies of the chunk then share it, so moving
    // chunks between nodes copies no text.
    c.text_ = std::make_shared<const std::string>(text);
    return c;
}

std::size_t utf16_len(std::string_view text)
{
    if (all_ascii(text))
        return text.size();
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = char_len(static_cast<unsigned char>(text[i]));
        // A character of four UTF-8 bytes lies above U+FFFF and takes a surrogate pair, hence two
        // units; shorter ones take one.
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

std::vector<std::string_view> split_into_chunks(std::string_view text, std::size_t target_limit)
{
    std::vector<std::string_view> out;
    if (text.empty())
        return out;
    std::size_t limit = std::max<std::size_t>(target_limit, 1);
    std::size_t pieces = (text.size() + limit - 1) / limit;
    // Spreads the text evenly instead of leaving a tiny last piece: 9 bytes with limit 8 give 2
    // pieces and a target of 5, so 5 and 4 rather than 8 and 1.
    std::size_t target = std::max<std::size_t>((text.size() + pieces - 1) / pieces, 1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t cut = pos + std::min(target, text.size() - pos);
        // Moves the cut back until it stands before the start of a character. Pieces can thus be
        // shorter than the target, and there may be more of them than computed.
        while (cut < text.size() && cut > pos
            && is_continuation(static_cast<unsigned char>(text[cut])))
            --cut;
        if (cut == pos) {
            // One character longer than the target: take it whole.
            cut = pos + 1;
            while (cut < text.size() && is_continuation(static_cast<unsigned char>(text[cut])))
                ++cut;
        }
        // The pieces are views into `text`, which must outlive them; chunks_of copies each one.
        out.push_back(text.substr(pos, cut - pos));
        pos = cut;
    }
    return out;
}

// ---- Rope --------------------------------------------------------------------------------------

Rope::Rope()
    : root_(empty_leaf())
{
}
// The root must not be null, since summary and height read through it without a check.
Rope::Rope(std::shared_ptr<const Node> root)
    : root_(std::move(root))
{
}

Rope Rope::from_text(std::string_view text)
{
    return Rope(bulk_load(chunks_of(text)));
}

const TextSummary& Rope::summary() const
{
    return root_->summary;
}

std::uint32_t Rope::height() const
{
    return root_->height;
}

std::size_t Rope::chunk_count() const
{
    // An explicit stack replaces recursion. The visiting order does not matter for a count, unlike
    // in chunk_texts.
    std::size_t n = 0;
    std::vector<const Node*> stack { root_.get() };
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (node->is_leaf())
            n += node->chunks.size();
        else
            for (auto& c : node->children)
                stack.push_back(c.get());
    }
    return n;
}

bool Rope::is_char_boundary(std::size_t offset) const
{
    std::size_t length = len();
    // Answering both ends here also covers the empty rope, so `at.chunk` is not null below.
    if (offset == 0 || offset == length)
        return true;
    if (offset > length)
        return false;
    Located at = locate(root_.get(), [&](const Position& s) { return s.len >= offset; });
    std::size_t in = offset - std::size_t(at.before.len);
    auto str = at.chunk->str();
    // An offset at the end of the chunk counts as a boundary without looking at the next one,
    // because split_into_chunks does not cut before a continuation byte.
    return in >= str.size() || !is_continuation(static_cast<unsigned char>(str[in]));
}

std::size_t Rope::clip_to_char_boundary(std::size_t offset) const
{
    offset = std::min(offset, len());
    // Ends at 0 at the latest, which is always a boundary. Each step is a new descent, but valid
    // UTF-8 needs at most three.
    while (offset > 0 && !is_char_boundary(offset))
        --offset;
    return offset;
}

TextPoint Rope::offset_to_point(std::size_t offset) const
{
    offset = std::min(offset, len());
    Located at = locate(root_.get(), [&](const Position& s) { return s.len >= offset; });
    if (!at.chunk)
        return {};
    auto str = at.chunk->str().substr(0, offset - std::size_t(at.before.len));
    TextPoint p = at.before.lines;
    std::size_t last_lf = std::string_view::npos;
    for (std::size_t i = str.find('\n'); i != std::string_view::npos; i = str.find('\n', i + 1)) {
        ++p.row;
        last_lf = i;
    }
    // Without a newline in the part before the offset, the row began in an earlier chunk and its
    // column carries on. Starting from {2, 3}, "ab" gives {2, 5}, while "ab\ncd" gives {3, 2}.
    if (last_lf == std::string_view::npos)
        p.column += std::uint32_t(str.size());
    else
        p.column = std::uint32_t(str.size() - last_lf - 1);
    return p;
}

std::size_t Rope::point_to_offset(TextPoint target) const
{
    if (target > summary().lines)
        return len();
    Located at = locate(root_.get(), [&](const Position& s) { return s.lines >= target; });
    if (!at.chunk)
        return 0;
    auto str = at.chunk->str();
    std::size_t base = std::size_t(at.before.len);
    std::size_t pos = 0;
    // Bytes of the current row that lie in earlier chunks. They count towards the target column
    // but not towards a position in `str`, so they are subtracted below until a newline resets
    // them.
    std::uint32_t column_from = at.before.lines.column;
    for (std::uint32_t row = at.before.lines.row; row < target.row; ++row) {
        std::size_t lf = str.find('\n', pos);
        if (lf == std::string_view::npos)
            return base + str.size();
        pos = lf + 1;
        column_from = 0;
    }
    std::size_t line_end = str.find('\n', pos);
    if (line_end == std::string_view::npos)
        line_end = str.size();
    std::size_t col = target.column >= column_from ? target.column - column_from : 0;
    // A column beyond the end of its row stops at the newline. In "a\nbcd\ne", the point {1, 9}
    // gives offset 5, just after "d".
    return base + std::min(pos + col, line_end);
}

std::size_t Rope::offset_to_utf16(std::size_t offset) const
{
    // Clipping first keeps the count below from ending in the middle of a character.
    offset = clip_to_char_boundary(offset);
    Located at = locate(root_.get(), [&](const Position& s) { return s.len >= offset; });
    if (!at.chunk)
        return 0;
    return std::size_t(at.before.len_utf16)
        + utf16_len(at.chunk->str().substr(0, offset - std::size_t(at.before.len)));
}

std::size_t Rope::offset_from_utf16(std::size_t utf16) const
{
    utf16 = std::min(utf16, len_utf16());
    Located at = locate(root_.get(), [&](const Position& s) { return s.len_utf16 >= utf16; });
    if (!at.chunk)
        return 0;
    auto str = at.chunk->str();
    std::size_t remaining = utf16 - std::size_t(at.before.len_utf16);
    std::size_t base = std::size_t(at.before.len);
    if (all_ascii(str))
        return base + std::min(remaining, str.size());
    std::size_t bytes = 0, units = 0;
    // A target inside a surrogate pair rounds up: with 1 unit remaining and a four-byte character
    // next, the loop adds 2 units and returns the offset after it.
    while (units < remaining && bytes < str.size()) {
        std::size_t n = char_len(static_cast<unsigned char>(str[bytes]));
        units += n == 4 ? 2 : 1;
        // The clamp keeps a truncated character from pushing the offset beyond the chunk.
        bytes = std::min(bytes + n, str.size());
    }
    return base + bytes;
}

// Widens the range to whole characters: the start moves back and the end forward.
Chunks Rope::chunks_in_range(std::size_t start, std::size_t end) const
{
    Chunks it;
    // The cursor holds raw node pointers, and this copy shares ownership of the tree they point
    // into.
    it.rope_ = *this;
    std::size_t length = len();
    start = clip_to_char_boundary(start);
    end = std::max(std::min(end, length), start);
    while (end < length && !is_char_boundary(end))
        ++end;
    it.pos_ = start;
    it.end_ = end;
    // The cursor stays empty here. `next` compares pos_ with end_ before it touches the cursor, so
    // it simply reports the end.
    if (start >= end)
        return it;
    // Descend to the chunk holding `start`; a start on a chunk end begins in the next chunk.
    const Node* node = root_.get();
    std::size_t acc = 0;
    for (;;) {
        std::size_t i = 0, n = node->count();
        while (i + 1 < n && acc + node->summaries[i].len <= start)
            acc += node->summaries[i++].len;
        // One frame per level, root first, lets advance_chunk climb back up without parent
        // pointers.
        it.cursor_.push_back({ node, i });
        if (node->is_leaf())
            break;
        node = node->children[i].get();
    }
    it.chunk_start_ = acc;
    it.done_ = false;
    return it;
}

// Leaves this rope unchanged and returns a new one. With chunks "hello" and "world", replacing 3
// to 7 with "-" rebuilds both as "hel-rld"; replacing 2 to 5 rebuilds just the first and shares
// the second.
Rope Rope::replaced(std::size_t start, std::size_t end, std::string_view text) const
{
    assert(start <= end && end <= len());
    NodePtr prefix = prefix_of(root_, start);
    std::string middle;
    NodePtr suffix = empty_leaf();
    if (start < len()) {
        // The chunk holding the start is the first one ending after it; the chunk holding the end
        // the first one ending at or after it (the same chunk for an insertion).
        auto strict_after = [&](std::size_t off) {
            return locate(root_.get(), [&](const Position& s) { return s.len > off; });
        };
        Located first = strict_after(start);
        // Using `>=` for the end keeps the next chunk out of the edit when the range stops on a
        // chunk end. An insertion has to reuse `first`: at offset 5 above, `>=` would pick
        // "hello", which the prefix already contains.
        Located last = end > start
            ? locate(root_.get(), [&](const Position& s) { return s.len >= end; })
            : first;
        std::size_t first_at = std::size_t(first.before.len);
        std::size_t last_at = std::size_t(last.before.len);
        middle.reserve((start - first_at) + text.size() + (last_at + last.chunk->size() - end));
        middle.append(first.chunk->str().substr(0, start - first_at));
        middle.append(text);
        middle.append(last.chunk->str().substr(end - last_at));
        // Starts right after the last rebuilt chunk, so its tail, already copied into `middle`, is
        // not repeated.
        suffix = suffix_of(root_, last_at + last.chunk->size());
    } else {
        // At the end of the text, or in an empty rope, the prefix holds all chunks and the new
        // text simply follows.
        middle.assign(text);
    }
    NodePtr mid = bulk_load(chunks_of(middle));
    return Rope(concat(concat(prefix, mid), suffix));
}

// The views point into the chunks' shared strings and stay valid as long as some rope or chunk
// still holds them.
std::vector<std::string_view> Rope::chunk_texts() const
{
    std::vector<std::string_view> out;
    std::vector<const Node*> stack { root_.get() };
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (node->is_leaf())
            for (auto& c : node->chunks)
                out.push_back(c.str());
        else
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                stack.push_back(it->get());
    }
    return out;
}

// ---- Chunks ------------------------------------------------------------------------------------

void Chunks::advance_chunk()
{
    // Pop finished levels, step right, then descend to the leftmost leaf below.
    chunk_start_ += cursor_.back().node->summaries[cursor_.back().index].len;
    while (!cursor_.empty() && cursor_.back().index + 1 >= cursor_.back().node->count())
        cursor_.pop_back();
    // The root had no further item either, so this was the last chunk.
    if (cursor_.empty()) {
        done_ = true;
        return;
    }
    ++cursor_.back().index;
    while (!cursor_.back().node->is_leaf()) {
        const Node* child = cursor_.back().node->children[cursor_.back().index].get();
        cursor_.push_back({ child, 0 });
    }
}

// Yields at most one chunk's part per call, so a piece may end in the middle of a line. When it
// returns false, `piece` is left as it was, and later calls return false too.
bool Chunks::next(std::string_view& piece)
{
    while (!done_) {
        if (pos_ >= end_) {
            done_ = true;
            break;
        }
        const Frame& leaf = cursor_.back();
        auto str = leaf.node->chunks[leaf.index].str();
        std::size_t from = pos_ - chunk_start_;
        // The last chunk may extend beyond the range, so its piece is cut at end_.
        std::size_t to = std::min(str.size(), end_ - chunk_start_);
        if (from < to) {
            piece = str.substr(from, to - from);
            pos_ = chunk_start_ + to;
            // Stepping on now keeps pos_ inside the current chunk for the next call. `leaf` refers
            // into the cursor and must not be used after this, which is why `piece` is set first.
            if (to == str.size())
                advance_chunk();
            return true;
        }
        // Reached when the chunk has nothing to give at pos_, so the loop tries the next one
        // rather than returning an empty piece.
        advance_chunk();
    }
    return false;
}

} // namespace widget_kit::kit
