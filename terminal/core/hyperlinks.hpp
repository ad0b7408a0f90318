#pragma once

// The hyperlinks programs put text in (OSC 8): each link's target under a small id that the
// cells of its text carry. The table is bounded in entries and bytes; when it is full, the ids
// no cell uses any more are given back, and a link that still finds no room is dropped (its
// text stays, without the link).
// Threading: part of the terminal state, under the terminal's lock.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace terminal::core {

class Hyperlinks {
public:
    /// The most links held at once, and the most bytes of their targets.
    static constexpr std::size_t MAX_LINKS = 65535;
    static constexpr std::size_t MAX_BYTES = 4u << 20;
    /// A longer target is refused.
    static constexpr std::size_t MAX_URI = 8192;

    /// Marks, in a table indexed by id, the ids still in use.
    using MarkUsed = std::function<void(std::vector<bool>& used)>;

    /// The id of the link with the program's own id (empty when it gave none) and this
    /// target; 0 when the target is empty, malformed or too long, or no room is left.
    std::uint16_t intern(std::string_view key, std::string_view uri, const MarkUsed& mark_used);
    /// The target of an id; empty for 0 or an id no link has.
    const std::string& uri(std::uint16_t id) const;
    std::size_t size() const { return ids_.size(); }
    void clear();

private:
    struct Entry {
        std::string map_key; // empty: free
        std::string uri;
    };
    void collect(const MarkUsed& mark_used);

    std::vector<Entry> entries_; // id - 1
    std::unordered_map<std::string, std::uint16_t> ids_;
    std::vector<std::uint16_t> free_;
    std::size_t bytes_ = 0;
};

} // namespace terminal::core
