/*
 * Turns the entries of a remote or local folder into the finished rows that a file pane draws, and
 * works out the paths and selections that go with them. Both sources are converted to one entry
 * form, sorted, and rendered once into shared texts; narrowing then picks rows from that array
 * without formatting anything again. The path functions work on plain strings and accept both
 * slash styles, so one set serves both kinds of pane. A selection holds row indexes, so it means
 * something only against the array it was made for.
 */
#include "tarvo-state/sftp/sftp.hpp"

#include "tarvo-base/civil.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tarvo_state::sftp {

namespace {

    SharedText share(std::string s)
    {
        return std::make_shared<const std::string>(std::move(s));
    }

    const std::string DASH = "\u2013";

    // A backslash is chosen only when the path has one and has no slash. A mixed path such as
    // "C:\a/b" therefore counts as slash style, and so does a path with neither.
    char separator_of(std::string_view path)
    {
        return path.find('\\') != std::string_view::npos && path.find('/') == std::string_view::npos
            ? '\\'
            : '/';
    }

    bool is_sep(char c)
    {
        return c == '/' || c == '\\';
    }

    // The result is a view into the argument and lives no longer than that text. A path made only
    // of separators comes back empty, which the callers test for before they use back().
    std::string_view strip_trailing_separators(std::string_view p)
    {
        while (!p.empty() && is_sep(p.back()))
            p.remove_suffix(1);
        return p;
    }

    bool drive_prefix(std::string_view t)
    {
        return t.size() >= 2 && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'))
            && t[1] == ':';
    }

} // namespace

Entry Entry::from_remote(const tarvo_core::sftp::SftpFileEntry& e)
{
    return { e.modified, e.name, e.path, e.permissions, e.size, e.is_dir, e.is_symlink,
        e.broken_link };
}

Entry Entry::from_local(const tarvo_core::sftp::LocalFileEntry& e)
{
    return { e.modified, e.name, e.path, std::nullopt, e.size, e.is_dir, e.is_symlink,
        e.broken_link };
}

Entry Entry::parent_link(std::string parent)
{
    // The name ".." is what sort_entries and display_rows recognise this row by, so it must stay
    // exactly that.
    return { std::nullopt, "..", std::move(parent), std::nullopt, 0, true, false, false };
}

void sort_entries(std::vector<Entry>& entries)
{
    // Stable, so entries of the same group whose lowered names are equal, such as "Readme" and
    // "README", keep the order they came in.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const bool pa = a.name == "..";
        const bool pb = b.name == "..";
        // This must come before the folder and name tests: by name alone a folder called "!a"
        // would sort above "..", since '!' is below '.'.
        if (pa != pb)
            return pa;
        if (a.is_dir != b.is_dir)
            return a.is_dir;
        return tarvo_base::text::lower(a.name) < tarvo_base::text::lower(b.name);
    });
}

Rows display_rows(const std::vector<Entry>& entries, std::int64_t utc_offset, bool with_permissions)
{
    auto rows = std::make_shared<std::vector<DisplayRow>>();
    rows->reserve(entries.size());
    for (const auto& e : entries) {
        DisplayRow r;
        r.mode = e.mode;
        // The texts are held by shared pointers, so when visible_rows copies a row it copies
        // pointers and not the strings.
        r.name = share(e.name);
        r.path = share(e.path);
        r.modified = share(e.modified ? format_mtime(*e.modified, utc_offset) : DASH);
        r.size = share(e.is_dir ? DASH : format_size(e.size));
        if (with_permissions)
            r.perms = share(format_permissions(e));
        else
            r.perms = share(e.broken ? "Broken link"
                    : e.is_link      ? "Link"
                    : e.is_dir       ? "Folder"
                                     : "File");
        r.is_dir = e.is_dir;
        r.is_link = e.is_link;
        // ".." begins with a dot as well. Leaving it out keeps the row undimmed, and lets
        // visible_rows see that a folder without dotfiles has nothing to hide.
        r.hidden = e.name.starts_with('.') && e.name != "..";
        r.dim = r.hidden || e.broken;
        r.kind = e.name == ".." ? RowKind::Parent : e.is_dir ? RowKind::Folder : RowKind::File;
        rows->push_back(std::move(r));
    }
    return rows;
}

// `all` is dereferenced at once, so it must not be null; a pane without a listing needs an empty
// array instead.
Rows visible_rows(const Rows& all, bool show_hidden, std::string_view filter)
{
    const auto needle = tarvo_base::text::needle(filter);
    const bool any_hidden
        = std::any_of(all->begin(), all->end(), [](const DisplayRow& r) { return r.hidden; });
    if (needle.empty() && (show_hidden || !any_hidden))
        return all;
    auto out = std::make_shared<std::vector<DisplayRow>>();
    for (const auto& r : *all) {
        // A filter shows its matches alone: the parent row stays only while none is in force,
        // so that the first row under a filter is the first match.
        if (r.kind == RowKind::Parent
                ? needle.empty()
                : ((show_hidden || !r.hidden)
                    && (needle.empty()
                        || tarvo_base::text::lower(*r.name).find(needle) != std::string::npos)))
            out->push_back(r);
    }
    return out;
}

std::string count_label(const std::vector<DisplayRow>& visible, const std::vector<DisplayRow>& all)
{
    auto count = [](const std::vector<DisplayRow>& rows) {
        return std::count_if(rows.begin(), rows.end(),
            [](const DisplayRow& r) { return r.kind != RowKind::Parent; });
    };
    const auto shown = count(visible);
    const auto total = count(all);
    // The unit follows the total and not the shown count: "1 of 12 items", but "0 of 1 item".
    const char* unit = total == 1 ? "item" : "items";
    if (shown == total)
        return fmt::format("{} {}", total, unit);
    return fmt::format("{} of {} {}", shown, total, unit);
}

std::string listing_label(std::size_t names)
{
    if (names == 0)
        return "Listing\u2026";
    const std::string plain = std::to_string(names);
    std::string digits;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // A comma goes in when the digits still to come are a multiple of three: in "120000" that
        // is at i = 3, giving "120,000". Without i > 0, "120" would start with a comma.
        if (i > 0 && (plain.size() - i) % 3 == 0)
            digits += ',';
        digits += plain[i];
    }
    return fmt::format("Listing\u2026 {} {}", digits, names == 1 ? "item" : "items");
}

std::string format_size(std::uint64_t bytes)
{
    if (bytes < 1024)
        return fmt::format("{} B", bytes);
    static constexpr std::array<const char*, 4> units { "KB", "MB", "GB", "TB" };
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // The loop stops at the last unit, so larger sizes keep growing as a number of TB instead of
    // reading past the array.
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    const double tenths = std::round(value * 10.0); // std::round rounds half away from zero
    // The decimal shows only below 10 and only when it is not zero. 1536 bytes give 1.5, tenths
    // 15, "1.5 KB"; 2048 give tenths 20, "2 KB"; a value of 9.96 gives tenths 100 and so falls
    // through to "10 KB".
    if (value < 10.0 && std::fmod(tenths, 10.0) != 0.0)
        return fmt::format("{:.1f} {}", value, units[unit]);
    return fmt::format("{} {}", static_cast<std::uint64_t>(std::round(value)), units[unit]);
}

std::string format_mtime(std::uint64_t seconds, std::int64_t utc_offset)
{
    std::int64_t t = seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
        ? 0x3FFFFFFFFFFFFFFFLL
        : static_cast<std::int64_t>(seconds);
    t += utc_offset;
    const auto [days, secs] = tarvo_base::civil::split_seconds(t);
    const auto date = tarvo_base::civil::from_days(days);
    static constexpr std::array<const char*, 12> months { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // secs is the second within the day: 45296 gives 12 hours and 2096 seconds over, which is 34
    // minutes, so "12:34". The month counts from 1, hence the - 1.
    return fmt::format(
        "{} {} {:02}:{:02}", months[date.month - 1], date.day, secs / 3600, (secs % 3600) / 60);
}

std::string format_permissions(const Entry& e)
{
    if (!e.mode)
        return "-";
    // A link shows 'l' even when it is also marked as a folder. Only the nine lowest mode bits
    // follow, so 0644 on a plain file gives "-rw-r--r--".
    std::string out(1, e.is_link ? 'l' : e.is_dir ? 'd' : '-');
    static constexpr std::array<std::pair<std::uint32_t, char>, 9> bits { { { 0400, 'r' },
        { 0200, 'w' }, { 0100, 'x' }, { 040, 'r' }, { 020, 'w' }, { 010, 'x' }, { 04, 'r' },
        { 02, 'w' }, { 01, 'x' } } };
    for (const auto& [bit, letter] : bits)
        out += (*e.mode & bit) != 0 ? letter : '-';
    return out;
}

// "/home/user/" gives "/home", "/home" gives "/", and "C:\Users" gives "C:\". A root, a bare drive
// or a name without a separator has no parent here and gives nullopt.
std::optional<std::string> parent_dir(std::string_view path)
{
    auto rest = strip_trailing_separators(path);
    if (rest.empty() || rest.back() == ':')
        return std::nullopt;
    auto last = rest.find_last_of("/\\");
    if (last == std::string_view::npos)
        return std::nullopt;
    // The one separator left is the leading one, so the parent is the root; cutting before it
    // would return an empty path.
    if (last == 0)
        return std::string(rest.substr(0, 1));
    auto before = rest.substr(0, last);
    // last is above 0 here, so before is not empty. A drive gets its backslash back, because "C:"
    // alone does not name the root of the drive.
    if (before.back() == ':')
        return std::string(before) + "\\";
    return std::string(before);
}

// Each pair is a label and the full path it leads to. "/var/log" gives "/" to "/", "var" to "/var"
// and "log" to "/var/log"; "C:\Users" gives "C:" to "C:\" and "Users" to "C:\Users".
std::vector<std::pair<std::string, std::string>> breadcrumb_targets(std::string_view path)
{
    const char sep = separator_of(path);
    std::vector<std::string> segments;
    if (path.starts_with('/'))
        segments.emplace_back("/");
    std::size_t start = 0;
    // The end of the text counts as one more separator, so the last segment is stored too. The i >
    // start test drops the empty pieces between doubled separators.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_sep(path[i])) {
            if (i > start)
                segments.emplace_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    std::vector<std::pair<std::string, std::string>> out;
    std::string acc;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        if (s == "/" && i == 0 && path.starts_with('/')) {
            acc += "/";
        } else {
            if (!acc.empty() && acc.back() != sep)
                acc += sep;
            acc += s;
            if (acc.back() == ':')
                acc += sep;
        }
        out.emplace_back(s, acc);
    }
    return out;
}

std::size_t folded_crumbs(const std::vector<std::pair<std::string, std::string>>& crumbs)
{
    std::size_t budget = 40;
    for (std::size_t i = crumbs.size(); i-- > 0;) {
        const std::size_t cost = tarvo_base::utf8::decode_all(crumbs[i].first).size() + 3;
        // Crumb i no longer fits, so it folds with all before it. With three labels of 20
        // characters, each costs 23: the last leaves 17, the middle one fails at i = 1, and 2
        // fold. The min matters when the last crumb alone is too long.
        if (cost > budget)
            return std::min(i + 1, crumbs.size() - 1);
        budget -= cost;
    }
    return 0;
}

std::string resolve_typed_path(
    std::string_view typed, std::string_view current, const std::optional<std::string>& home)
{
    auto t = tarvo_base::text::trim(typed);
    std::string result;
    if (t.empty()) {
        result = std::string(current);
    } else if (t == "~" || t.starts_with("~/")) {
        auto rest = t.substr(1);
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        // With no home known, the rest stays relative: "~/docs" becomes "docs" and "~" becomes
        // ".".
        if (home)
            result = rest.empty() ? *home : join_path(*home, rest);
        else
            result = rest.empty() ? std::string(".") : std::string(rest);
    } else if (!current.empty() && !is_sep(t.front()) && !drive_prefix(t)) {
        // The empty case was handled above, so front() is allowed in this test. "~name" also lands
        // here and is joined like an ordinary relative name.
        result = join_path(current, t);
    } else {
        result = std::string(t);
    }
    auto stripped = strip_trailing_separators(result);
    // A root keeps its separator: "/" would strip to nothing and "C:\" to "C:".
    if (stripped.empty() || stripped.back() == ':')
        return result;
    return std::string(stripped);
}

void Selection::only(std::size_t row)
{
    anchor = row;
    cursor = row;
    rows = std::make_shared<const std::set<std::size_t>>(std::set<std::size_t> { row });
}

// The range replaces the earlier rows and pivots on the kept anchor: from anchor 5, extending to 8
// selects 5 to 8, and then extending to 3 selects 3 to 5. Without an anchor the row itself becomes
// one.
void Selection::extend_to(std::size_t row)
{
    const std::size_t a = anchor.value_or(row);
    std::set<std::size_t> range;
    for (std::size_t i = std::min(a, row); i <= std::max(a, row); ++i)
        range.insert(i);
    anchor = a;
    cursor = row;
    rows = std::make_shared<const std::set<std::size_t>>(std::move(range));
}

void Selection::toggle(std::size_t row)
{
    // The set behind the pointer is const and may be shared with copies of this selection, so the
    // change is made on a copy and the pointer is swapped.
    std::set<std::size_t> next = *rows;
    if (!next.erase(row))
        next.insert(row);
    anchor = row;
    cursor = row;
    rows = std::make_shared<const std::set<std::size_t>>(std::move(next));
}

std::optional<std::size_t> Selection::single() const
{
    if (rows->size() == 1)
        return *rows->begin();
    return std::nullopt;
}

} // namespace tarvo_state::sftp
