#pragma once

// The rope under every text input: a balanced tree of short immutable UTF-8 chunks, each node
// carrying the summary (bytes, UTF-16 units, line feeds, line lengths) of the text below it, so
// byte offsets, (row, column) points and UTF-16 offsets convert in logarithmic time. Nodes are
// shared between versions; an edit copies only the path it changes.
// Threading: a Rope is an immutable value; copies may be read from any thread.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace widget_kit::kit {

struct TextPoint {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    auto operator<=>(const TextPoint&) const = default;
    bool operator==(const TextPoint&) const = default;
};

struct TextSummary {
    std::uint64_t len = 0;
    std::uint64_t len_utf16 = 0;
    TextPoint lines;
    std::uint32_t first_line_len = 0;
    std::uint32_t last_line_len = 0;
    std::uint32_t longest_row = 0;
    std::uint32_t longest_row_len = 0;

    /// The summary of one piece of text (any length; the rope calls it per chunk).
    static TextSummary of(std::string_view text);
    /// This summary followed by `next`.
    TextSummary& operator+=(const TextSummary& next);
    bool operator==(const TextSummary&) const = default;
};

/// One immutable leaf string of 1 to 512 bytes, on character boundaries at both ends.
class Chunk {
public:
    static constexpr std::size_t kMaxBytes = 512;
    static Chunk from_str(std::string_view text);
    std::string_view str() const { return text_ ? std::string_view(*text_) : std::string_view(); }
    std::size_t size() const { return text_ ? text_->size() : 0; }

private:
    std::shared_ptr<const std::string> text_;
};

namespace rope_detail {
    struct Node;
}

class Chunks;

class Rope {
public:
    static constexpr std::size_t kFanOut = 12;

    Rope();
    /// A rope of the text, cut into chunks by `split_into_chunks`.
    static Rope from_text(std::string_view text);

    const TextSummary& summary() const;
    std::size_t len() const { return std::size_t(summary().len); }
    std::size_t len_utf16() const { return std::size_t(summary().len_utf16); }
    /// Line feeds in the text; the number of lines is one more.
    std::uint32_t max_row() const { return summary().lines.row; }
    std::size_t chunk_count() const;
    std::uint32_t height() const;

    /// True at 0 and at the length, false beyond it, else when the byte is no continuation byte.
    bool is_char_boundary(std::size_t offset) const;
    /// Clamps to the length first.
    TextPoint offset_to_point(std::size_t offset) const;
    /// A row past the end gives the length; a column past its row gives the row's line feed.
    std::size_t point_to_offset(TextPoint point) const;
    /// Clamps and moves back to a character boundary first.
    std::size_t offset_to_utf16(std::size_t offset) const;
    /// Clamps; an offset between the halves of a surrogate pair maps to the character's end.
    std::size_t offset_from_utf16(std::size_t utf16) const;
    /// Start moved back and end moved forward to character boundaries, both clamped.
    Chunks chunks_in_range(std::size_t start, std::size_t end) const;
    /// The largest character boundary at or before the offset (clamped).
    std::size_t clip_to_char_boundary(std::size_t offset) const;

    /// The rope with bytes [start, end) replaced; start <= end <= len on character boundaries.
    Rope replaced(std::size_t start, std::size_t end, std::string_view text) const;

    /// Every chunk in order (for tests and diagnostics).
    std::vector<std::string_view> chunk_texts() const;

private:
    friend class Chunks;
    explicit Rope(std::shared_ptr<const rope_detail::Node> root);
    std::shared_ptr<const rope_detail::Node> root_;
};

/// The pieces of chunks inside a byte range, in order; empty pieces are skipped.
class Chunks {
public:
    /// The next piece, or nothing when done (a view into the rope, valid while it lives).
    bool next(std::string_view& piece);
    std::size_t position() const { return pos_; }
    bool done() const { return done_; }

private:
    friend class Rope;
    struct Frame {
        const rope_detail::Node* node;
        std::size_t index;
    };
    Rope rope_;
    std::vector<Frame> cursor_; // path to the current chunk
    std::size_t pos_ = 0; // byte position of the next piece
    std::size_t chunk_start_ = 0;
    std::size_t end_ = 0;
    bool done_ = true;
    void advance_chunk();
};

/// UTF-16 code units of UTF-8 text (4-byte characters count 2).
std::size_t utf16_len(std::string_view text);

/// The pieces a text is cut into: ceil(len / pieces) bytes each (pieces = ceil(len / target)),
/// each cut moved back to a character boundary.
std::vector<std::string_view> split_into_chunks(
    std::string_view text, std::size_t target = Chunk::kMaxBytes);

} // namespace widget_kit::kit
