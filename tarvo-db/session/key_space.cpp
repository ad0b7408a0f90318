// Pages of a Redis key space: SCAN under the filter's pattern, from the mark the page before
// left, with each key's time to live and size.

#include "tarvo-base/excerpt.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-db/ops/browse.hpp"
#include "tarvo-db/ops/key_grid.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/session/detail.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace tarvo_db {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_core::model::DbEngine;

namespace {

    using session_detail::ms_since;

    // The most scan marks kept, the oldest given up first.
    constexpr std::size_t max_key_scan_marks = 8;
    // A page of a huge key space whose few keys match the filter, or of a server that gives
    // cursor after cursor and no keys, ends after this many SCAN commands or this long, with
    // the keys found so far; the next page goes on from its cursor.
    constexpr std::uint64_t max_key_scans_per_page = 10'000;
    constexpr std::chrono::seconds key_page_budget { 10 };

    // A page's seconds left to live and bytes held come from one pipeline over the page alone,
    // not over the keys passed to reach it or read past it. Without them the columns stay
    // empty.
    void fill_ttl_and_size(core::KeyValueApi& keys, std::optional<std::uint32_t> database,
        std::vector<core::KeyEntry>& page)
    {
        if (page.empty())
            return;
        core::KeyMetadataRequest request;
        request.database = database;
        for (const auto& k : page)
            request.keys.push_back(k.key);
        auto metadata = keys.key_metadata(request);
        if (!metadata) {
            spdlog::debug("[tarvo_db] key grid without ttl and size: {}", metadata.error().text());
            return;
        }
        for (std::size_t i = 0; i < page.size() && i < metadata->size(); ++i) {
            page[i].ttl = (*metadata)[i].ttl;
            page[i].size = (*metadata)[i].memory_bytes;
        }
    }

} // namespace

Outcome<Grid> DbSession::browse_key_space(
    core::Connection& connection, const BrowseRequest& b, std::uint32_t size, std::uint64_t offset)
{
    auto* keys = connection.key_value_api();
    if (!keys)
        return tarvo_base::fail(std::string("This connection has no key browser"));
    const auto start = std::chrono::steady_clock::now();
    core::KeyScanRequest scan;
    const std::string pattern(tarvo_base::text::trim_ascii(b.filter));
    if (!pattern.empty())
        scan.pattern = pattern;
    scan.database = ops::keyspace(b.object.name);
    const std::uint32_t batch = std::max<std::uint32_t>(100, size);
    // The page right after the last page read of this key space and pattern goes on from where
    // that one ended: the keys its scan read past it first, then SCAN from its cursor. Any other
    // page (one asked for again, a refresh, a jump) is found by scanning from the first key. A
    // mark serves one page and is taken out while that page is read, so that a page read again
    // scans afresh and two reads never share one.
    KeyScanMark mark { scan.database, pattern, 0, {}, std::nullopt, false };
    {
        std::lock_guard lock(key_scans_lock_);
        const auto found = std::find_if(
            key_scans_.begin(), key_scans_.end(), [&](const KeyScanMark& m) {
                return m.database == scan.database && m.pattern == pattern && m.position == offset;
            });
        if (found != key_scans_.end()) {
            mark = std::move(*found);
            key_scans_.erase(found);
        }
    }
    std::vector<core::KeyEntry> page;
    std::size_t next = 0; // the first key of `mark.ahead` not yet passed or taken
    // A scan never gives one cursor twice; a server that does would keep the page reading for
    // ever.
    std::set<std::string> cursors;
    std::uint64_t commands = 0;
    bool cut = false;
    for (;;) {
        while (next < mark.ahead.size() && mark.position < offset) {
            ++next;
            ++mark.position;
        }
        while (next < mark.ahead.size() && page.size() < size) {
            page.push_back(std::move(mark.ahead[next++]));
            ++mark.position;
        }
        if (page.size() >= size || mark.done)
            break;
        if (commands >= max_key_scans_per_page
            || std::chrono::steady_clock::now() - start >= key_page_budget) {
            cut = true;
            break;
        }
        scan.count = batch;
        scan.cursor = mark.cursor;
        auto read = keys->scan_keys(scan);
        if (!read)
            return tarvo_base::fail(read.error().text());
        // A page's `scanned` is its SCAN commands times the batch count.
        commands += std::max<std::uint64_t>(1, read->scanned.value_or(0) / batch);
        mark.ahead = std::move(read->keys);
        next = 0;
        mark.cursor = std::move(read->next_cursor);
        mark.done = !mark.cursor;
        if (mark.cursor && !cursors.insert(*mark.cursor).second)
            return tarvo_base::fail(
                "The server's key scan came back to a cursor it had given before ("
                + tarvo_base::text::excerpt(*mark.cursor) + "), so the read stopped.");
    }
    mark.ahead.erase(mark.ahead.begin(), mark.ahead.begin() + static_cast<std::ptrdiff_t>(next));
    // A page cut short stands for a whole one: the page after it goes on from its cursor.
    if (cut)
        mark.position = offset + size;
    fill_ttl_and_size(*keys, scan.database, page);
    // A scan that has returned every key and has none left past the page leaves no mark: a
    // later page scans again, and finds the keys written since.
    if (!mark.done || !mark.ahead.empty()) {
        std::lock_guard lock(key_scans_lock_);
        std::erase_if(key_scans_, [&](const KeyScanMark& m) {
            return m.database == mark.database && m.pattern == mark.pattern
                && m.position == mark.position;
        });
        if (key_scans_.size() >= max_key_scan_marks)
            key_scans_.erase(key_scans_.begin());
        key_scans_.push_back(std::move(mark));
    }
    auto grid = ops::key_grid(page, ms_since(start));
    if (cut)
        grid.note = "scanned " + core::thousands(commands) + " cursors; more keys may follow";
    return grid;
}

} // namespace tarvo_db
