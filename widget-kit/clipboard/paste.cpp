#include "widget-kit/clipboard/paste.hpp"

#include <cstdio>

namespace widget_kit::clipboard {

std::string size_text(std::uint64_t bytes)
{
    static constexpr const char* units[] = { "KiB", "MiB", "GiB", "TiB" };
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char out[32];
    // A whole number shows without a fraction; otherwise one digit, rounded down so that a size
    // just past a bound never reads as the bound.
    const double tenths = double(std::uint64_t(value * 10)) / 10;
    if (tenths == double(std::uint64_t(tenths)))
        std::snprintf(
            out, sizeof out, "%llu %s", static_cast<unsigned long long>(tenths), units[unit]);
    else
        std::snprintf(out, sizeof out, "%.1f %s", tenths, units[unit]);
    return out;
}

std::optional<std::string> paste_refusal(
    const ui::ClipboardRead& read, std::size_t limit, PasteInto into)
{
    if (!read.failure)
        return std::nullopt;
    switch (*read.failure) {
    case ui::ClipboardFailure::NoAnswer:
        return std::string(NO_ANSWER);
    case ui::ClipboardFailure::TooLarge: {
        const std::string where
            = into == PasteInto::Field ? "this field takes" : "a paste here takes";
        // A size that reads as the bound itself (64.01 KiB) says only that it is more.
        const bool named = read.offered > limit && size_text(read.offered) != size_text(limit);
        const std::string held = named
            ? "the clipboard holds " + size_text(read.offered) + ", more than the "
            : "the clipboard holds more than the ";
        return "Nothing was pasted: " + held + size_text(limit) + " " + where + ".";
    }
    }
    return std::string(NO_ANSWER);
}

} // namespace widget_kit::clipboard
