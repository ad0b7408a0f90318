#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// A JSON document read in pieces as they arrive, for answers too large to hold whole: the reader
// walks the document's outer structure, enters the containers its handler asks for (their keys
// and members come as events) and hands every other value over whole, as its JSON text, once the
// last byte of it has arrived. Only the bytes of an unfinished value are kept between pieces, so
// a handler that takes each row of a large array as it comes holds one row at a time.
// The reader checks the grammar of what it walks (keys, colons, commas, brackets, the end of
// the document) and the nesting depth; the texts it hands over are delimited but not checked
// inside: the handler parses them.
// Threading: one reader per document, used by one thread.
namespace tarvo_base::json_stream {

class Handler {
public:
    virtual ~Handler() = default;
    /// A container starts; `depth` counts the containers around it (0 for the document
    /// itself). True enters it, false takes it whole as one `value`.
    virtual bool enter(int depth, bool object) = 0;
    /// An entered container ends.
    virtual bool leave(int depth, bool object) = 0;
    /// The key of the next member of an entered object, unescaped.
    virtual bool key(int depth, std::string_view name) = 0;
    /// A value that was not entered: a scalar or a container taken whole, exactly as received.
    virtual bool value(int depth, std::string_view json) = 0;
    // Each event answers false to stop the reading; `Reader::feed` then gives false.
};

class Reader {
public:
    /// `max_value`: the most bytes kept of one unfinished value; a longer value fails the
    /// document (`value_too_long` then says so), so that an endless value is never held whole.
    explicit Reader(Handler& handler, int max_depth = 128,
        std::uint64_t max_value = std::numeric_limits<std::uint64_t>::max());

    /// Reads the next piece. False once the document is malformed (`error` says where and why)
    /// or the handler stopped (`error` is empty then).
    bool feed(std::string_view piece);
    /// The end of the input: false when the document is incomplete or was refused before.
    bool finish();
    const std::string& error() const { return error_; }
    /// The document failed on a value longer than `max_value`.
    bool value_too_long() const { return too_long_; }
    /// The document failed on nesting deeper than `max_depth`.
    bool too_deep() const { return too_deep_; }
    /// Bytes read so far.
    std::uint64_t offset() const { return consumed_; }
    /// True inside an entered array `level` containers deep, right after a comma: the next byte
    /// that is no white space begins the next element.
    bool at_element(int level) const;
    /// Counts `text`, which the caller read itself instead of feeding it, as read: whole
    /// elements of the array the reader is `at_element` in, each followed by its comma, so that
    /// the reader is there again after it; `line_feeds` is the number of line feeds in it. Later
    /// error positions stay right.
    void pass(std::string_view text, std::uint64_t line_feeds);

private:
    enum class Expect : std::uint8_t {
        Value,
        FirstValueOrClose,
        CommaOrClose,
        FirstKeyOrClose,
        Key,
        Colon,
        End,
    };
    struct Frame {
        bool object = false;
        Expect after = Expect::CommaOrClose;
    };
    // The value being taken whole: how far it has been scanned.
    struct Whole {
        bool active = false;
        bool string = false;
        bool escaped = false;
        bool scalar = false; // a number or a word
        int depth = 0; // brackets open inside a container taken whole
    };

    // Reads from `text` (which starts `base` bytes into the document); returns the bytes used.
    std::size_t run(std::string_view text, bool& ok);
    bool fail(std::string why);
    bool open(bool object);
    bool close(char bracket);
    bool after_value();
    int depth() const { return static_cast<int>(stack_.size()); }

    Handler& handler_;
    int max_depth_;
    std::uint64_t max_value_;
    bool too_long_ = false;
    bool too_deep_ = false;
    std::vector<Frame> stack_;
    Expect expect_ = Expect::Value;
    Whole whole_;
    std::string pending_; // the unfinished token or value
    std::string error_;
    std::uint64_t consumed_ = 0;
    std::uint64_t at_ = 0; // where the text `run` reads starts in the document
    std::uint64_t here_ = 0; // the byte being read, for error positions
    std::uint64_t line_ = 1;
    std::uint64_t line_start_ = 0;
    bool failed_ = false;
};

/// The content of a JSON string's text (quotes included): escapes resolved, a \u escape pair
/// joined into one character. False for a text that is no well-formed string.
bool unescape(std::string_view quoted, std::string& out);

} // namespace tarvo_base::json_stream
