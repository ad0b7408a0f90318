/*
 * Hands out a 16-bit id for each distinct pair of key and target, and the same id again while that
 * pair is held. When the table is full, intern has collect free the entries whose ids the caller's
 * mark_used leaves unmarked, then tries once more. Freed ids are reused before the table grows.
 */
#include "terminal/core/hyperlinks.hpp"

namespace terminal::core {

namespace {

    // A target as the link's rules write it: printable ASCII, no spaces (anything else is
    // percent-encoded by a well-behaved program).
    bool well_formed(std::string_view uri)
    {
        if (uri.empty() || uri.size() > Hyperlinks::MAX_URI)
            return false;
        for (char c : uri)
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                return false;
        return true;
    }

} // namespace

std::uint16_t Hyperlinks::intern(
    std::string_view key, std::string_view uri, const MarkUsed& mark_used)
{
    if (!well_formed(uri) || key.size() > MAX_URI)
        return 0;
    std::string map_key;
    map_key.reserve(key.size() + 1 + uri.size());
    // A well-formed target cannot contain 0x1F, so key "a" with target "bc" and key "ab" with
    // target "c" stay distinct.
    map_key.append(key).push_back('\x1f');
    map_key.append(uri);
    if (auto it = ids_.find(map_key); it != ids_.end())
        return it->second;
    // The target is stored twice, in the map key and the entry: no key and a 20-byte target cost
    // 21 + 20 = 41.
    const std::size_t cost = map_key.size() + uri.size();
    auto full = [&] {
        return (free_.empty() && entries_.size() >= MAX_LINKS) || bytes_ + cost > MAX_BYTES;
    };
    if (full())
        collect(mark_used);
    if (full())
        return 0;
    std::uint16_t id;
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
    } else {
        entries_.emplace_back();
        id = static_cast<std::uint16_t>(entries_.size());
    }
    entries_[id - 1] = Entry { map_key, std::string(uri) };
    ids_.emplace(std::move(map_key), id);
    bytes_ += cost;
    return id;
}

void Hyperlinks::collect(const MarkUsed& mark_used)
{
    std::vector<bool> used(entries_.size() + 1, false);
    mark_used(used);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        // A live map key holds at least the separator, so empty means already free; freeing it
        // again would hand one id to two links.
        if (e.map_key.empty() || used[i + 1])
            continue;
        bytes_ -= e.map_key.size() + e.uri.size();
        ids_.erase(e.map_key);
        e = Entry {};
        free_.push_back(static_cast<std::uint16_t>(i + 1));
    }
}

const std::string& Hyperlinks::uri(std::uint16_t id) const
{
    static const std::string none;
    if (id == 0 || id > entries_.size())
        return none;
    return entries_[id - 1].uri;
}

void Hyperlinks::clear()
{
    entries_.clear();
    ids_.clear();
    free_.clear();
    bytes_ = 0;
}

} // namespace terminal::core
