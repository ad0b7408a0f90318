#include "tarvo-state/devices/devices_page.hpp"

#include "tarvo-base/excerpt.hpp"
#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>

#include <ctime>

namespace tarvo_state::devices_page {

std::string size_text(std::uint64_t bytes)
{
    if (bytes < 1000)
        return fmt::format("{} bytes", bytes);
    if (bytes < 1'000'000)
        return fmt::format("{} KB", (bytes + 500) / 1000);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'000'000.0);
}

std::string row_meta(const vt::Transfer& content)
{
    auto piece = [](std::size_t n, const char* noun) {
        return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
    };
    std::string out
        = piece(content.hosts.size(), "host") + " \u00b7 " + piece(content.keys.size(), "key");
    if (!content.databases.empty())
        out += " \u00b7 " + piece(content.databases.size(), "db");
    return out;
}

std::string_view dot_colour(std::string_view name)
{
    static constexpr std::string_view COLOURS[8] = { "#6cb6e8", "#e0b552", "#b48ef0", "#5fd0a0",
        "#e06c75", "#56b6c2", "#d19a66", "#9fb3c6" };
    std::uint64_t sum = 0;
    for (unsigned char c : name)
        sum += c;
    return COLOURS[sum % 8];
}

std::string date_text(std::uint64_t exported_at_ms)
{
    // The end of the year 9999.
    if (exported_at_ms > 253'402'207'200'000ULL)
        return {};
    const std::time_t seconds = static_cast<std::time_t>(exported_at_ms / 1000);
    std::tm tm {};
    if (!localtime_r(&seconds, &tm) && !gmtime_r(&seconds, &tm))
        return {};
    static constexpr const char* MONTHS[12]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    if (tm.tm_mon < 0 || tm.tm_mon > 11)
        return {};
    return fmt::format("{} {}, {}", MONTHS[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
}

namespace {

    std::string name_text(const std::filesystem::path& component)
    {
        const auto text = component.string();
        if (text.empty() || text == "." || text == ".." || text == "/")
            return {};
        return tarvo_base::utf8::to_valid(text);
    }

} // namespace

std::string file_name(const std::filesystem::path& path)
{
    return name_text(path.filename());
}

std::string folder_name(const std::filesystem::path& path)
{
    return name_text(path.parent_path().filename());
}

// ----- export -----

std::optional<Label> strength_label(std::string_view passphrase)
{
    if (passphrase.empty())
        return std::nullopt;
    const auto strength = vt::strength_of(passphrase);
    const Tone tone = strength == vt::Strength::TooShort ? Tone::Danger
        : strength == vt::Strength::Fair                 ? Tone::Warning
                                                         : Tone::Success;
    return Label { vt::strength_label(strength), tone };
}

std::optional<Label> match_label(std::string_view passphrase, std::string_view repeat)
{
    if (repeat.empty())
        return std::nullopt;
    if (repeat == passphrase)
        return Label { "Matches", Tone::Success };
    return Label { "Doesn't match", Tone::Danger };
}

std::string touch_id_count(std::size_t n)
{
    return fmt::format("{} {}{}", n, "Touch ID key", n == 1 ? "" : "s");
}

std::optional<std::string> hardware_note(std::size_t n)
{
    if (n == 0)
        return std::nullopt;
    return fmt::format("{} stay on {}. Hardware-bound keys can't be exported.", touch_id_count(n),
        "this computer");
}

bool export_enabled(
    bool any_selected, std::string_view passphrase, std::string_view repeat, bool busy)
{
    return any_selected && vt::strength_of(passphrase) != vt::Strength::TooShort
        && repeat == passphrase && !busy;
}

std::optional<std::string> passphrase_error(std::string_view passphrase, std::string_view repeat)
{
    if (vt::strength_of(passphrase) == vt::Strength::TooShort)
        return fmt::format("Use a passphrase of at least {} characters.", 8);
    if (repeat != passphrase)
        return std::string("The passphrases do not match.");
    return std::nullopt;
}

std::string saved_subtitle(std::uint64_t size, const std::filesystem::path& path)
{
    return fmt::format("{} \u00b7 saved to {}", size_text(size), folder_name(path));
}

std::vector<StatusRow> saved_rows(
    std::string_view summary, std::span<const std::string> left_behind)
{
    std::vector<StatusRow> out;
    constexpr std::string_view SEPARATOR = " \u00b7 ";
    const auto cut = summary.find(SEPARATOR);
    if (cut == std::string_view::npos)
        out.push_back({ std::string(summary), "", Tone::Success });
    else
        out.push_back({ std::string(summary.substr(0, cut)),
            std::string(summary.substr(cut + SEPARATOR.size())), Tone::Success });
    out.push_back({ "Encrypted", "AES-256-GCM, key derived from your passphrase with Argon2id",
        Tone::Success });
    if (!left_behind.empty())
        out.push_back({ fmt::format("Left on {}", "this computer"),
            fmt::format("{}: {}. Touch ID keys can't leave the Secure Enclave.",
                touch_id_count(left_behind.size()), fmt::join(left_behind, ", ")),
            Tone::Warning });
    return out;
}

// ----- import -----

std::string import_subtitle(std::uint64_t size, const std::optional<vt::FileHeader>& header)
{
    if (!header || header->exported_from.empty())
        return size_text(size);
    return fmt::format("{} \u00b7 exported from {} on {}", size_text(size),
        tarvo_base::text::excerpt(header->exported_from), date_text(header->exported_at));
}

std::string target_text(const vd::Destination& target)
{
    if (std::holds_alternative<vd::Destination::Locked>(target.value))
        return "merges into yours, locked";
    if (std::holds_alternative<vd::Destination::New>(target.value))
        return "new vault";
    return "merges into yours";
}

std::vector<StatusRow> import_rows(std::span<const IncomingView> vaults,
    const std::optional<vt::Shortcuts>& shortcuts, bool any_secrets,
    std::optional<std::size_t>* shortcut_row)
{
    std::vector<StatusRow> out;
    std::vector<std::string> made;
    for (const auto& v : vaults) {
        if (!v.selected)
            continue;
        if (v.target && std::holds_alternative<vd::Destination::New>(v.target->value))
            made.push_back(v.name);
        if (!v.left_behind.empty())
            out.push_back(
                { fmt::format("{} \u00b7 Touch ID",
                      tarvo_base::text::excerpt(fmt::format("{}", fmt::join(v.left_behind, ", ")))),
                    "Stayed on the Mac it was made on. Hosts that used it ask for a password here.",
                    Tone::Info });
    }
    if (!made.empty())
        out.push_back({ fmt::format("New: {}", fmt::join(made, ", ")),
            "Opens with this file's passphrase. Change it in Settings \u203a Security.",
            Tone::Success });
    if (shortcut_row)
        shortcut_row->reset();
    if (shortcuts && !shortcuts->empty()) {
        const std::size_t n = shortcuts->size();
        if (shortcut_row)
            *shortcut_row = out.size();
        out.push_back({ "Shortcuts",
            fmt::format("{} changed shortcut{} came with the file. \u2318 maps to Ctrl here.", n,
                n == 1 ? "" : "s"),
            Tone::Info });
    }
    if (any_secrets)
        out.push_back({ "Keys and passwords",
            "Saved inside the vault, encrypted with its password.", Tone::Success });
    else
        out.push_back({ "Keys and passwords",
            "Not in this file. Hosts ask for passwords and keys when they connect.", Tone::Info });
    return out;
}

std::string import_label(std::size_t selected)
{
    return fmt::format("Import {} vault{}", selected, selected == 1 ? "" : "s");
}

} // namespace tarvo_state::devices_page
