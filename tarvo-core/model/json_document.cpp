/*
 * Turns JSON text into a value tree and, on request, a table of where its values stand in the
 * text. parse_text drives nlohmann's parser, whose events reach Builder; that checks depth and
 * doubled keys, notes byte offsets by path and passes the event on to the DOM builder. Once the
 * tree is complete, index_values exchanges the paths for value addresses, which position looks up
 * later. PositionScope publishes a document through a thread-local pointer, so location_of can
 * find it without every reader passing it along.
 */
#include "tarvo-base/excerpt.hpp"
#include "tarvo-base/json_bounded.hpp"
#include "tarvo-core/model/json_io.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>

// Parsing that keeps positions and refuses doubled keys. nlohmann's SAX interface reports no
// positions, so the input goes through an iterator that counts the bytes the lexer has taken;
// at each event that count is just past the token (the lexer reads at most one byte ahead).
namespace tarvo_core::model::json {

namespace {

    // Borrowed, not owned: the document must outlive the scope that set it.
    thread_local const Document* document_in_scope = nullptr;

    class CountingIterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;

        CountingIterator() = default;
        CountingIterator(const char* at, std::size_t* consumed)
            : at_(at)
            , consumed_(consumed)
        {
        }
        reference operator*() const { return *at_; }
        CountingIterator& operator++()
        {
            ++at_;
            ++*consumed_;
            return *this;
        }
        CountingIterator operator++(int)
        {
            auto copy = *this;
            ++*this;
            return copy;
        }
        friend bool operator==(const CountingIterator& a, const CountingIterator& b)
        {
            return a.at_ == b.at_;
        }

    private:
        const char* at_ = nullptr;
        // The count lives outside the iterator because the parser works on copies, and each copy
        // must advance the same total.
        std::size_t* consumed_ = nullptr;
    };

    // Keeps paths unambiguous: the key "a/b" becomes "a~1b", so it cannot be mistaken for field b
    // inside a. The tilde is escaped too, so the key "a~1b" becomes "a~01b".
    std::string escape_segment(std::string_view key)
    {
        std::string out;
        for (char c : key) {
            if (c == '~')
                out += "~0";
            else if (c == '/')
                out += "~1";
            else
                out.push_back(c);
        }
        return out;
    }

    // Builds the value with nlohmann's own DOM builder and notes, by JSON pointer, where each
    // value ended; a doubled key stops the parse.
    class Builder {
    public:
        using Dom = nlohmann::detail::json_sax_dom_parser<Value>;
        using string_t = Value::string_t;

        // The false stops the DOM builder from throwing on parse errors; Builder receives them
        // itself and ends the parse by returning false.
        Builder(Value& root, const std::size_t& consumed, bool track)
            : dom_(root, false)
            , consumed_(consumed)
            , track_(track)
        {
        }

        bool null() { return note() && dom_.null(); }
        bool boolean(bool v) { return note() && dom_.boolean(v); }
        bool number_integer(Value::number_integer_t v) { return note() && dom_.number_integer(v); }
        bool number_unsigned(Value::number_unsigned_t v)
        {
            return note() && dom_.number_unsigned(v);
        }
        bool number_float(Value::number_float_t v, const string_t& s)
        {
            return note() && dom_.number_float(v, s);
        }
        bool string(string_t& v) { return note() && dom_.string(v); }
        bool binary(Value::binary_t& v) { return note() && dom_.binary(v); }
        // The depth check comes first, so a refused level never reaches the DOM builder.
        bool start_object(std::size_t n) { return open(true) && dom_.start_object(n); }
        bool key(string_t& k)
        {
            // The set belongs to the innermost open object, so the same key in a nested or sibling
            // object is fine.
            if (!frames_.back().keys.insert(k).second) {
                error_ = "duplicate field `" + k + "`";
                error_at_ = consumed_;
                return false;
            }
            // Must be set before the value's event, which takes its path from it.
            frames_.back().key = k;
            return dom_.key(k);
        }
        bool end_object()
        {
            frames_.pop_back();
            return dom_.end_object();
        }
        bool start_array(std::size_t n) { return open(false) && dom_.start_array(n); }
        bool end_array()
        {
            frames_.pop_back();
            return dom_.end_array();
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
        {
            // The reader's words quote the token it read last, which may be most of the file.
            error_ = tarvo_base::text::excerpt(e.what(), 200);
            return false;
        }

        const std::string& error() const { return error_; }
        std::size_t error_at() const { return error_at_; }
        std::unordered_map<std::string, std::size_t>& ends() { return ends_; }

    private:
        // One open object or array. The index advances only for arrays; the key and the set of
        // seen keys serve only objects.
        struct Frame {
            std::string path;
            bool object = false;
            std::size_t index = 0;
            std::string key;
            std::set<std::string> keys;
        };

        std::string next_path()
        {
            if (frames_.empty())
                return {};
            Frame& f = frames_.back();
            // Asking for an array element's path also moves the index on, so this must run once
            // per value; a second call would shift the paths of all later elements. The third
            // element of the array under "a" gets "/a/2".
            return f.path + "/" + (f.object ? escape_segment(f.key) : std::to_string(f.index++));
        }
        bool note()
        {
            if (track_)
                ends_[next_path()] = consumed_;
            return true;
        }
        // A text nested deeper than any record of ours stops here, before its paths and values
        // (which grow with the depth) are built.
        bool open(bool object)
        {
            // Frames are pushed even when positions are off, since this limit and the doubled-key
            // check depend on them.
            if (frames_.size() >= std::size_t(tarvo_base::json_bounded::MAX_DEPTH)) {
                error_ = tarvo_base::json_bounded::too_deep_text();
                return false;
            }
            std::string path;
            if (track_) {
                // The path comes from the parent's frame, so it is taken before the new frame is
                // pushed.
                path = next_path();
                // A container is noted at its opening bracket, and its end event leaves that
                // offset alone.
                ends_[path] = consumed_;
            }
            frames_.push_back(Frame { std::move(path), object, 0, {}, {} });
            return true;
        }

        Dom dom_;
        const std::size_t& consumed_;
        bool track_;
        std::vector<Frame> frames_;
        std::unordered_map<std::string, std::size_t> ends_;
        std::string error_;
        std::size_t error_at_ = 0;
    };

    // Runs only on the finished tree, because arrays move their elements while they grow and
    // earlier addresses would go stale. The paths must be spelled exactly as next_path spells
    // them. The recursion is bounded by the depth limit in open.
    void index_values(const Value& value, const std::string& path,
        const std::unordered_map<std::string, std::size_t>& ends,
        std::unordered_map<const Value*, std::size_t>& offsets)
    {
        if (auto it = ends.find(path); it != ends.end())
            offsets[&value] = it->second;
        if (value.is_object()) {
            for (const auto& [key, child] : value.items())
                index_values(child, path + "/" + escape_segment(key), ends, offsets);
        } else if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i)
                index_values(value[i], path + "/" + std::to_string(i), ends, offsets);
        }
    }

    std::string line_and_column(const std::vector<std::size_t>& line_starts, std::size_t offset)
    {
        auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
        auto line = static_cast<std::size_t>(after - line_starts.begin());
        std::size_t column = offset - line_starts[line - 1];
        return " at line " + std::to_string(line) + " column " + std::to_string(column);
    }

} // namespace

std::optional<std::pair<std::size_t, std::size_t>> Document::position(const Value& value) const
{
    // The lookup goes by address, so a copy of a value has no position. Moving the Document keeps
    // the addresses valid, as the tree sits on the heap behind root_.
    auto it = offsets_.find(&value);
    if (it == offsets_.end())
        return std::nullopt;
    auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), it->second);
    auto line = static_cast<std::size_t>(after - line_starts_.begin());
    return std::pair { line, it->second - line_starts_[line - 1] };
}

JResult<Document> parse_document(std::string_view text)
{
    return parse_text(text, true);
}

JResult<Document> parse_text(std::string_view text, bool keep_positions)
{
    Document document;
    document.line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            document.line_starts_.push_back(i + 1);
    }
    // Declared before the builder, which keeps a reference to it, and shared by address with both
    // iterators.
    std::size_t consumed = 0;
    Builder builder(*document.root_, consumed, keep_positions);
    bool parsed = false;
    try {
        parsed = Value::sax_parse(CountingIterator(text.data(), &consumed),
            CountingIterator(text.data() + text.size(), &consumed), &builder);
    } catch (const std::exception& e) {
        return tarvo_base::fail(JsonError { e.what() });
    }
    if (!parsed) {
        // Only a doubled key records an offset. The branch is chosen by the message's first words,
        // so the wording here and in Builder::key must change together.
        if (builder.error().starts_with("duplicate field"))
            return tarvo_base::fail(JsonError {
                builder.error(), line_and_column(document.line_starts_, builder.error_at()) });
        return tarvo_base::fail(JsonError { builder.error() });
    }
    if (keep_positions)
        index_values(*document.root_, {}, builder.ends(), document.offsets_);
    return document;
}

PositionScope::PositionScope(const Document& document)
    : previous_(document_in_scope)
{
    // The previous document was saved first, so scopes nest; they must end in reverse order on the
    // thread that opened them.
    document_in_scope = &document;
}

PositionScope::~PositionScope()
{
    document_in_scope = previous_;
}

std::string location_of(const Value& value)
{
    if (document_in_scope == nullptr)
        return {};
    auto at = document_in_scope->position(value);
    if (!at)
        return {};
    return " at line " + std::to_string(at->first) + " column " + std::to_string(at->second);
}

} // namespace tarvo_core::model::json
