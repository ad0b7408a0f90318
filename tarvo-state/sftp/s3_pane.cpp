/*
 * Holds the state changes and texts of an object-storage browser pane. A listing starts with
 * begin_list, which hands out a generation number, and ends with apply_list, which accepts only
 * the result carrying the latest number. Selection, anchor and cursor are indexes into the
 * entries, not rows of the filtered view, so they are dropped whenever a new listing starts.
 * Folder paths end with "/", and joining a name to a path relies on that.
 */
#include "tarvo-state/sftp/s3_pane.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_state::s3 {

using tarvo_core::model::S3Provider;

namespace {

    // The result is a view into the caller's text and must not outlive it; text made only of
    // slashes becomes empty.
    std::string_view strip_trailing_slashes(std::string_view s)
    {
        while (s.ends_with('/'))
            s.remove_suffix(1);
        return s;
    }

    // The ends may come in either order and both are included: 5 and 2 select 2, 3, 4 and 5. The
    // earlier selection is replaced, not extended.
    void select_range(S3PaneState& pane, std::size_t a, std::size_t b)
    {
        pane.selection.clear();
        for (std::size_t i = std::min(a, b); i <= std::max(a, b); ++i)
            pane.selection.insert(i);
    }

    /// "a/./b/../c" as "a/c/"; "" when nothing is left.
    std::string normalise(std::string_view rest)
    {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        // The "<=" lets the last segment through when no slash follows it; the step past the end
        // then stops the loop.
        while (start <= rest.size()) {
            auto end = rest.find('/', start);
            if (end == std::string_view::npos)
                end = rest.size();
            const auto seg = rest.substr(start, end - start);
            if (seg == "..") {
                // A ".." with nothing before it is ignored, so a path can't climb above the root.
                if (!parts.empty())
                    parts.pop_back();
            } else if (!seg.empty() && seg != ".") {
                parts.push_back(seg);
            }
            start = end + 1;
        }
        std::string out;
        for (const auto& p : parts) {
            out += p;
            out += '/';
        }
        return out;
    }

} // namespace

// The pointer refers into the given vector and is valid only until that vector changes.
const Database* find_database(const std::vector<Database>& databases, const DatabaseId& id)
{
    for (const auto& d : databases)
        if (d.id == id)
            return &d;
    return nullptr;
}

std::string location(const Database& database, std::string_view path)
{
    std::string_view host = database.endpoint;
    while (host.starts_with("https://"))
        host.remove_prefix(8);
    while (host.starts_with("http://"))
        host.remove_prefix(7);
    host = strip_trailing_slashes(host);
    std::string head;
    switch (database.provider) {
    case S3Provider::Aws:
        head = "s3://";
        break;
    case S3Provider::Minio:
        head = std::string(host) + ":/";
        break;
    case S3Provider::R2:
        // Keeps only the part of the host before the first dot; a host without a dot is used
        // whole.
        head = std::string(host.substr(0, host.find('.'))) + ":/";
        break;
    }
    if (!database.bucket.empty())
        head += database.bucket + "/";
    return head + std::string(path);
}

std::string provider_line(const Database* database)
{
    if (!database)
        return {};
    switch (database->provider) {
    case S3Provider::Aws:
        return database->region.empty() ? "Amazon S3" : "Amazon S3 · " + database->region;
    case S3Provider::Minio:
        return "MinIO";
    case S3Provider::R2:
        return "Cloudflare R2";
    }
    return {};
}

// Returns indexes into the entries, in listing order; an empty filter keeps them all. The trailing
// slash is left out of the match so that typing "/" doesn't pick out every folder.
std::vector<std::size_t> visible(const S3PaneState& pane)
{
    const auto needle = tarvo_base::text::needle(pane.filter);
    std::vector<std::size_t> out;
    out.reserve(pane.entries.size());
    for (std::size_t i = 0; i < pane.entries.size(); ++i)
        if (needle.empty()
            || tarvo_base::text::contains_lower(
                strip_trailing_slashes(pane.entries[i].name), needle))
            out.push_back(i);
    return out;
}

// The old entries stay in place until a result is applied, but the selection goes at once because
// its indexes belong to the old listing.
std::uint64_t begin_list(S3PaneState& pane, std::string path)
{
    ++pane.generation;
    pane.loading = true;
    pane.path = std::move(path);
    pane.selection.clear();
    pane.anchor.reset();
    pane.cursor.reset();
    return pane.generation;
}

bool apply_list(S3PaneState& pane, std::uint64_t generation,
    tarvo_base::Result<tarvo_db::s3::Listed, std::string> result)
{
    // If listings 4 and 5 were started and 4 answers late, it is dropped here. The loading flag
    // stays set, since 5 is still awaited.
    if (generation != pane.generation)
        return false;
    pane.loading = false;
    if (result) {
        pane.entries = std::move(result->entries);
        pane.cut = result->cut;
        pane.unreadable = result->unreadable;
        pane.error.reset();
    } else {
        // A failed listing empties the pane, so entries of the previous path never appear under
        // the new one.
        pane.entries.clear();
        pane.cut = false;
        pane.unreadable = 0;
        pane.error = std::move(result.error());
    }
    return true;
}

// The trailing slash goes first, or the search would find it instead of the parent's:
// "media/photos/" gives "media/", and "media/" gives "".
std::string up_path(std::string_view path)
{
    const auto rest = strip_trailing_slashes(path);
    const auto slash = rest.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return std::string(rest.substr(0, slash + 1));
}

std::string typed_path(const Database& database, const std::string& current, std::string_view typed)
{
    const auto base = location(database, "");
    const auto t = tarvo_base::text::trim(typed);
    if (t.empty())
        return current;
    std::string rest;
    if (t.starts_with(base))
        rest = t.substr(base.size());
    else if (t.starts_with("s3://")) {
        const auto after = t.substr(5);
        const auto slash = after.find('/');
        rest = slash == std::string_view::npos ? "" : std::string(after.substr(slash + 1));
    } else if (t.starts_with('/'))
        rest = t.substr(1);
    else
        rest = current + std::string(t);
    return normalise(rest);
}

// Moves within the visible rows but stores entry indexes. With entries 2, 5 and 9 visible and the
// cursor on 5, down selects 9 at position 2, and returns 3 inside a folder or 2 at the root.
std::optional<std::size_t> step(S3PaneState& pane, bool up, bool extend)
{
    const auto shown = visible(pane);
    if (shown.empty())
        return std::nullopt;
    // Used when there is no cursor or the filter hides it: up starts at the last row, down at the
    // first.
    std::size_t pos = up ? shown.size() - 1 : 0;
    if (pane.cursor) {
        auto it = std::find(shown.begin(), shown.end(), *pane.cursor);
        if (it != shown.end()) {
            const auto p = static_cast<std::size_t>(it - shown.begin());
            // Both ends clamp instead of wrapping round.
            pos = up ? (p == 0 ? 0 : p - 1) : std::min(p + 1, shown.size() - 1);
        }
    }
    const auto e = shown[pos];
    // The anchor stays put while extending, so repeated steps grow or shrink the range from the
    // same end.
    if (extend && pane.anchor) {
        select_range(pane, *pane.anchor, e);
    } else {
        pane.selection = { e };
        pane.anchor = e;
    }
    pane.cursor = e;
    return pos + (pane.path.empty() ? 0 : 1);
}

// Ctrl toggles one entry and wins over shift. The anchor moves on plain and ctrl clicks only, so
// successive shift clicks all measure from the same entry.
void click(S3PaneState& pane, std::size_t r, bool ctrl, bool shift)
{
    pane.menu.reset();
    if (ctrl) {
        if (!pane.selection.erase(r))
            pane.selection.insert(r);
        pane.anchor = r;
    } else if (shift && pane.anchor) {
        select_range(pane, *pane.anchor, r);
    } else {
        pane.selection = { r };
        pane.anchor = r;
    }
    pane.cursor = r;
}

void right_click(S3PaneState& pane, std::optional<std::size_t> r, std::pair<float, float> at)
{
    if (r) {
        // A right click inside the selection leaves it whole, so the menu can act on several
        // entries; one outside it selects just that entry.
        if (!pane.selection.contains(*r)) {
            pane.selection = { *r };
            pane.anchor = r;
            pane.cursor = r;
        }
    } else {
        pane.selection.clear();
        pane.anchor.reset();
        pane.cursor.reset();
    }
    pane.editing_path = false;
    pane.menu = at;
}

// The index must be below the number of entries; it isn't checked here. The key keeps a folder's
// trailing slash, while the display name drops it.
S3Item item_of(const S3PaneState& pane, std::size_t index)
{
    const auto& e = pane.entries[index];
    return S3Item { e.size, pane.path + e.name, std::string(strip_trailing_slashes(e.name)),
        e.folder };
}

std::vector<S3Item> selected_items(const S3PaneState& pane)
{
    std::vector<S3Item> out;
    // The set iterates in ascending order, and the bound check skips indexes that the current
    // entries no longer cover.
    for (auto i : pane.selection)
        if (i < pane.entries.size())
            out.push_back(item_of(pane, i));
    return out;
}

// Loading takes precedence over a selection, and a selection over the filter count. The noun
// follows the total, so one entry hidden by the filter reads "0 of 1 item".
std::string summary(const S3PaneState& pane)
{
    if (pane.loading)
        return "Loading…";
    const auto total = pane.entries.size();
    if (!pane.selection.empty())
        return fmt::format("{} of {} selected", pane.selection.size(), total);
    const auto shown = visible(pane).size();
    const char* word = total == 1 ? "item" : "items";
    if (shown == total)
        return fmt::format("{} {}", total, word);
    return fmt::format("{} of {} {}", shown, total, word);
}

std::string cut_text(std::size_t shown)
{
    return fmt::format("Only the first {} entries of this level are shown: it holds more than "
                       "5,000. A folder download still takes every object.",
        shown);
}

std::string unreadable_text(std::size_t count)
{
    return count == 1
        ? std::string("The server listed 1 more object whose key is not plain text; it cannot be "
                      "shown.")
        : fmt::format("The server listed {} more objects whose keys are not plain text; they "
                      "cannot be shown.",
            count);
}

Question delete_question(const std::vector<S3Item>& items, const std::string& database_name)
{
    Question q;
    q.title = items.size() == 1 ? fmt::format("Delete {}?", items.front().name)
                                : fmt::format("Delete {} items?", items.size());
    // One folder among the items is enough for the wording that covers everything beneath it.
    const bool folders
        = std::any_of(items.begin(), items.end(), [](const S3Item& i) { return i.is_dir; });
    q.message = fmt::format("{} removed from {}. This cannot be undone.",
        folders ? "The objects and every object under the selected folders are" : "The objects are",
        database_name);
    return q;
}

// Slashes inside the name survive: "/photos/raw/" typed under "media/" gives "media/photos/raw/".
// The closing slash is added back so that the key names a folder.
std::optional<std::string> new_folder_key(const std::string& path, std::string_view typed)
{
    auto name = tarvo_base::text::trim(typed);
    while (name.starts_with('/'))
        name.remove_prefix(1);
    name = strip_trailing_slashes(name);
    if (name.empty())
        return std::nullopt;
    return path + std::string(name) + "/";
}

} // namespace tarvo_state::s3
