/*
 * Produces the fixed choices and display texts of the settings pages, and gathers what some of
 * them need from the machine: the end of a log file and the folders of PATH. Reading and wording
 * are kept apart: log_summary reads the file and hands its size and tail to summary_text, while
 * probe_mirelock fills a probe that mirelock_texts and mirelock_pill turn into words and a state.
 * Nothing is cached, so each call looks at the file or the folders anew.
 */
#include "tarvo-state/settings/settings_page.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace tarvo_state::settings_page {

namespace {

    // Indexed by the numeric value of SettingsPage, so the order here must follow the enumerators.
    constexpr std::array<std::string_view, SETTINGS_PAGE_COUNT> LABELS = {
        "Appearance",
        "Terminal & themes",
        "Workspaces",
        "Snippet sorting",
        "Mirelock",
        "Shortcuts",
        "Security",
        "Devices",
        "Updates",
        "About",
    };

    // The values are minutes, except that 0 stands for never.
    constexpr Choice<std::uint32_t> LOCK_INTERVALS[] = {
        { "5 min", 5 },
        { "15 min", 15 },
        { "1 h", 60 },
        { "Never", 0 },
    };
    constexpr Choice<session::WorkspaceLayout> LAYOUTS[] = {
        { "Columns", session::WorkspaceLayout::columns },
        { "Rows", session::WorkspaceLayout::rows },
        { "Grid", session::WorkspaceLayout::grid },
    };
    constexpr Choice<session::CursorShape> CURSORS[] = {
        { "Block", session::CursorShape::block },
        { "Bar", session::CursorShape::bar },
        { "Underline", session::CursorShape::underline },
    };
    constexpr Choice<std::string_view> THEMES[] = {
        { "Dark", "dark" },
        { "Light", "light" },
        { "Automatic", "automatic" },
    };

    // How much of a log's end is read to find its last entry, so that a large file is not loaded
    // whole.
    constexpr std::size_t TAIL_BYTES = 4096;

    std::string plural(std::size_t n, std::string_view one, std::string_view many)
    {
        return fmt::format("{} {}", n, n == 1 ? one : many);
    }

} // namespace

std::string_view page_label(SettingsPage page)
{
    return LABELS[static_cast<std::size_t>(page) % SETTINGS_PAGE_COUNT];
}

std::array<SettingsPage, SETTINGS_PAGE_COUNT> all_pages()
{
    std::array<SettingsPage, SETTINGS_PAGE_COUNT> pages {};
    // Relies on the enumerators running from 0 to SETTINGS_PAGE_COUNT - 1 without gaps.
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i] = static_cast<SettingsPage>(i);
    return pages;
}

std::span<const Choice<std::uint32_t>> lock_intervals()
{
    return LOCK_INTERVALS;
}
std::span<const Choice<session::WorkspaceLayout>> workspace_layouts()
{
    return LAYOUTS;
}
std::span<const Choice<session::CursorShape>> cursor_shapes()
{
    return CURSORS;
}
std::span<const Choice<std::string_view>> window_themes()
{
    return THEMES;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    // Changes only A to Z, whatever the locale; the bytes of multi-byte characters pass through
    // untouched.
    std::transform(out.begin(), out.end(), out.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

std::optional<std::size_t> swatch_index(std::string_view lowered, const PresetLists& lists)
{
    // The first list with a hit wins. The result is the position within that list and does not
    // tell which list it was. The comparison is exact, so letter case matters.
    for (auto list : { lists.accent_current, lists.accent_other, lists.background_current,
             lists.background_other }) {
        auto at = std::find(list.begin(), list.end(), lowered);
        if (at != list.end())
            return static_cast<std::size_t>(at - list.begin());
    }
    return std::nullopt;
}

std::string size_text(std::uint64_t bytes)
{
    if (bytes < 1000)
        return fmt::format("{} B", bytes);
    constexpr std::array<std::string_view, 4> UNITS = { "KB", "MB", "GB", "TB" };
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // 2500000 bytes enter as 2500 KB and leave as 2.5 MB. TB is the last unit, so larger sizes
    // only grow in number.
    while (value >= 1000.0 && unit + 1 < UNITS.size()) {
        value /= 1000.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, UNITS[unit]);
}

std::optional<std::string> last_entry_time(std::string_view tail)
{
    // Walks back from the end, one line per turn, skipping blank lines such as the one after a
    // final line break. The first line with text decides: if it has no time stamp the search ends,
    // and earlier lines are not tried.
    while (!tail.empty()) {
        auto end = tail.rfind('\n');
        std::string_view line = end == std::string_view::npos ? tail : tail.substr(end + 1);
        tail = end == std::string_view::npos ? std::string_view {} : tail.substr(0, end);
        line = tarvo_base::text::trim_ascii(line);
        if (line.empty())
            continue;
        // The Z must follow 19 characters of date and time. The size is tested first so that index
        // 19 exists.
        if (line.size() < 20 || line[19] != 'Z')
            return std::nullopt;
        std::string time(line.substr(0, 19));
        std::replace(time.begin(), time.end(), 'T', ' ');
        return fmt::format("{} UTC", time);
    }
    return std::nullopt;
}

std::string summary_text(std::uint64_t size, std::string_view tail)
{
    auto sized = size_text(size);
    if (auto time = last_entry_time(tail))
        return fmt::format("{}, last entry {}.", sized, *time);
    return fmt::format("{}.", sized);
}

std::string log_summary(const std::optional<std::filesystem::path>& path)
{
    constexpr std::string_view NOTHING = "Nothing logged yet.";
    if (!path)
        return std::string(NOTHING);
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::string(NOTHING);
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    if (end < 0)
        return std::string(NOTHING);
    auto size = static_cast<std::uint64_t>(end);
    // A file of 5000 bytes is read from byte 904 on, so the tail may begin in the middle of a
    // line.
    auto from = size > TAIL_BYTES ? size - TAIL_BYTES : 0;
    in.seekg(static_cast<std::streamoff>(from));
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    // All the measured bytes must arrive: if the file has become shorter since, the read fails. An
    // empty file passes with nothing to read and gives "0 B.".
    if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size())))
        return std::string(NOTHING);
    // Only ASCII bytes are examined (the time stamp), so invalid UTF-8 needs no repair here.
    return summary_text(size, tail);
}

std::string last_check_text(std::optional<std::chrono::steady_clock::duration> elapsed)
{
    if (!elapsed)
        return "Not yet";
    // A negative time counts as zero and reads "just now". The units below are cut, not rounded:
    // 7199 seconds give "1 h ago".
    auto seconds = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(*elapsed).count());
    if (seconds < 60)
        return "just now";
    if (seconds < 3600)
        return fmt::format("{} min ago", seconds / 60);
    return fmt::format("{} h ago", seconds / 3600);
}

session::UiSession reset_preferences(const session::UiSession& current)
{
    // Everything starts from its default; a further field that has to survive a reset must be
    // copied here too.
    session::UiSession fresh;
    fresh.last_profile = current.last_profile;
    fresh.window_width = current.window_width;
    fresh.window_height = current.window_height;
    return fresh;
}

std::string manual_moves_text(std::size_t n)
{
    return fmt::format("{} moved by hand.", plural(n, "snippet", "snippets"));
}

std::string undo_moves_notice(std::size_t n)
{
    return fmt::format("{} back where Zemry puts them.", plural(n, "snippet", "snippets"));
}

std::string panes_text(std::size_t n)
{
    return plural(n, "pane", "panes");
}

MirelockProbe probe_mirelock(std::optional<std::string_view> path)
{
    MirelockProbe probe;
    if (!path)
        return probe;
    // Takes the folders in PATH order and stops at the first match. Each turn either returns or
    // drops one folder with its colon, so the loop ends.
    for (auto rest = *path;;) {
        const auto colon = rest.find(':');
        // Without a colon the count is npos, which takes all that is left. An empty entry makes
        // the file path relative to the working directory; mirelock_texts shows that folder as
        // ".".
        const auto folder = rest.substr(0, colon);
        std::error_code ec;
        const auto file = std::filesystem::path(folder) / "mirelock";
        const auto st = std::filesystem::status(file, ec);
        constexpr auto run_bits = std::filesystem::perms::owner_exec
            | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec;
        // With the error code, a missing or unreadable folder is passed over instead of throwing.
        // A directory called mirelock does not count, and one execute bit of the three is enough.
        if (!ec && std::filesystem::is_regular_file(st)
            && (st.permissions() & run_bits) != std::filesystem::perms::none) {
            probe.found = true;
            probe.folder = std::string(folder);
            return probe;
        }
        if (colon == std::string_view::npos)
            return probe;
        rest.remove_prefix(colon + 1);
    }
}

MirelockProbe probe_mirelock()
{
    const char* path = std::getenv("PATH");
    // An unset PATH is told apart first, as a string view must not be built from a null pointer.
    return probe_mirelock(path ? std::optional<std::string_view>(path) : std::nullopt);
}

std::pair<std::string, std::string> mirelock_texts(const MirelockProbe& probe)
{
    if (!probe.found)
        return { "Mirelock not found", "Install Mirelock to open its terminals in Torvane." };
    std::string title = probe.version ? fmt::format("Mirelock {}", *probe.version) : "Mirelock";
    // The folder it was found in: on this desktop that is a folder of PATH.
    return { std::move(title),
        fmt::format("Found in {}. Terminals it opens land here.",
            probe.folder.empty() ? std::string_view(".") : std::string_view(probe.folder)) };
}

MirelockPill mirelock_pill(const MirelockProbe& probe, bool linked)
{
    // A link outranks the probe: it shows as connected even when nothing was found in PATH.
    if (linked)
        return MirelockPill::Connected;
    return probe.found ? MirelockPill::Installed : MirelockPill::NotInstalled;
}

std::string_view mirelock_pill_text(MirelockPill pill)
{
    switch (pill) {
    case MirelockPill::Connected:
        return "Connected";
    case MirelockPill::Installed:
        return "Installed";
    case MirelockPill::NotInstalled:
        break;
    }
    return "Not installed";
}

bool is_mirelock_client(std::string_view client)
{
    // Any name but this one counts, an empty one included.
    return client != "pellury";
}

std::string linked_line(std::int64_t linked_at_ms, std::string_view vault)
{
    constexpr std::int64_t EARLIEST = -377705023201000;
    constexpr std::int64_t LATEST = 253402207200000;
    // Tested before any conversion; outside these bounds the line goes without a date.
    if (linked_at_ms < EARLIEST || linked_at_ms > LATEST)
        return fmt::format("{} vault", vault);
    // Month names are fixed English abbreviations, whatever the process locale.
    constexpr std::array<std::string_view, 12> MONTHS
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // Division cuts toward zero, so a negative time with a remainder needs one second less to
    // round down: -1500 gives -1 - 1 = -2.
    std::int64_t seconds = linked_at_ms / 1000 - (linked_at_ms % 1000 < 0 ? 1 : 0);
    auto t = static_cast<std::time_t>(seconds);
    std::tm local {};
    // UTC stands in when the conversion to local time fails; only when both fail is the date left
    // out.
    if (!localtime_r(&t, &local) && !gmtime_r(&t, &local))
        return fmt::format("{} vault", vault);
    return fmt::format("Linked {} {} {} \u00B7 {} vault", local.tm_mday,
        MONTHS[static_cast<std::size_t>(local.tm_mon) % 12], local.tm_year + 1900, vault);
}

float font_size_step(float size, bool up)
{
    // Each direction checks only its own limit: 24 stays 24 going up, while 30 going down gives
    // 29.
    return up ? std::min(size + 1.0F, 24.0F) : std::max(size - 1.0F, 10.0F);
}

std::string font_size_text(float size)
{
    // Halves round away from zero: 12.5 shows as "13 px".
    return fmt::format("{} px", static_cast<long>(std::lround(size)));
}

} // namespace tarvo_state::settings_page
