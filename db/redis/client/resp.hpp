#pragma once

// The reader of replies. The reader takes RESP2 and RESP3 alike
// (RESP2 is a subset), so a connection that switched protocol with HELLO 3 keeps its reader.
// It resumes where it stopped when bytes arrive in pieces, so a large reply is read in one
// pass; a bulk string grows as its bytes come in, never by more than it declared.
// Threading: one reader per connection; not thread-safe.

#include "db/redis/client/error.hpp"
#include "db/redis/client/value.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_db_redis::client {

/// A reply in the shape of a key scan's: a bulk-string cursor, then an array of bulk-string
/// names.
struct NamePage {
    std::string cursor;
    std::vector<std::string> names;
};

class RespReader {
public:
    /// Nesting deeper than this is refused as a protocol error.
    static constexpr std::size_t max_depth = 128;

    /// Appends bytes read from the connection.
    void feed(std::string_view bytes);
    /// A buffer of at least `n` free bytes at the end of the input, to read into; `commit`
    /// then says how many were written.
    char* prepare(std::size_t n);
    void commit(std::size_t n);

    /// The next complete reply, nothing while more bytes are needed, or a protocol error
    /// (after which the reader is unusable).
    ClientResult<std::optional<Value>> next();

    /// The next complete reply: a `NamePage` when it has that shape, read without a value per
    /// name; as a value otherwise (a server error, another shape, a name that is no bulk
    /// string), exactly as `next` reads it. Nothing while more bytes are needed. A reply read
    /// this way stays in the buffer until it is whole.
    ClientResult<std::optional<std::variant<NamePage, Value>>> next_name_page();

    /// Bytes fed and not yet consumed.
    std::size_t buffered() const { return end_ - pos_; }

    /// Bulk and verbatim strings longer than `n` bytes keep their first `n` bytes and their
    /// declared length (`Value::full_size`); the rest of each is passed over as it arrives,
    /// never held. 0 keeps every string whole.
    void set_bulk_limit(std::size_t n) { bulk_limit_ = n; }

    /// A reply that is an array, a set or a map keeps its first `n` elements (a map its first
    /// `n` pairs) and the count it declared (`Value::full_size`); the elements after them are
    /// read and dropped as they arrive, except one holding a server error, which is kept after
    /// them. None keeps every element.
    void set_element_limit(std::optional<std::uint64_t> n) { element_limit_ = n; }

private:
    struct Frame {
        Value value;
        std::uint64_t remaining = 0;
        // How many elements the frame keeps; the reply's own frame under an element limit.
        std::uint64_t keep = UINT64_MAX;
        bool kept_error = false;
    };
    ClientResult<bool> step(std::optional<Value>& done);
    ClientResult<bool> read_bulk_body(std::optional<Value>& done);
    ClientResult<void> start(char type, std::string_view line, std::optional<Value>& done);
    ClientResult<void> start_bulk(char type, std::string_view line, std::optional<Value>& done);
    void finish(Value value, std::optional<Value>& done);
    void compact();
    enum class PageStep : std::uint8_t { Done, More, Other };
    PageStep start_name_page();
    PageStep read_page_names();

    // Bytes [pos_, end_) of the buffer are read and not yet consumed; the rest is room.
    std::string buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::vector<Frame> stack_;
    // A bulk, verbatim or blob-error body still arriving: its value and how many payload
    // bytes (then the closing CRLF) remain.
    std::optional<Value> bulk_;
    std::uint64_t bulk_remaining_ = 0;
    // The payload bytes of that body still to be kept; the rest is dropped.
    std::uint64_t bulk_keep_ = 0;
    std::size_t bulk_limit_ = 0;
    std::optional<std::uint64_t> element_limit_;
    bool failed_ = false;
    // A name page being read: the names so far, how many remain, and where the next one
    // starts, counted from `pos_` (nothing of the page is consumed before it is whole).
    NamePage page_;
    bool page_open_ = false;
    std::uint64_t page_left_ = 0;
    std::size_t page_at_ = 0;
    // The reply turned out to have another shape and is being read by `next`.
    bool page_other_ = false;
};

} // namespace tarvo_db_redis::client
