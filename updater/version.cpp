/*
 * Reads, prints and orders semantic versions. Version::parse cuts the text from its end: build
 * metadata first, then the pre-release, then the three numbers. Comparison takes the parts the
 * other way round, and a later part counts only when the earlier ones are equal. Identifiers stay
 * text throughout, so a numeric one may be longer than any integer type holds.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace updater {

namespace {

    bool all_digits(std::string_view s)
    {
        return !s.empty()
            && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // Takes "0" but not "01", and gives nothing for a value above 18446744073709551615, where
    // from_chars reports an overflow.
    std::optional<std::uint64_t> number(std::string_view s)
    {
        if (!all_digits(s) || (s.size() > 1 && s[0] == '0'))
            return std::nullopt;
        std::uint64_t out = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        if (ec != std::errc() || end != s.data() + s.size())
            return std::nullopt;
        return out;
    }

    // Splits at dots and refuses an empty part, so "a..b", "a." and an empty text all fail. With
    // numeric_rule set, digits with a leading zero fail too: "rc.01" is no pre-release, while "01"
    // passes as build metadata.
    std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule)
    {
        std::vector<std::string> out;
        while (true) {
            auto dot = s.find('.');
            std::string_view part = s.substr(0, dot);
            if (part.empty())
                return std::nullopt;
            for (char c : part)
                if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-'))
                    return std::nullopt;
            if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0')
                return std::nullopt;
            out.emplace_back(part);
            if (dot == std::string_view::npos)
                return out;
            s = s.substr(dot + 1);
        }
    }

    std::strong_ordering compare_identifier(const std::string& a, const std::string& b)
    {
        bool an = all_digits(a), bn = all_digits(b);
        if (an && bn) {
            // "9" comes before "10" because it is shorter; as plain text it would come after.
            if (a.size() != b.size())
                return a.size()
                    <=> b.size(); // no leading zeros in pre-release; equal length compares as text
            return a.compare(b) <=> 0;
        }
        // A numeric identifier ranks below one with letters or hyphens: "1" before "alpha".
        if (an != bn)
            return an ? std::strong_ordering::less : std::strong_ordering::greater;
        return a.compare(b) <=> 0;
    }

    std::strong_ordering compare_lists(
        const std::vector<std::string>& a, const std::vector<std::string>& b)
    {
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (auto c = compare_identifier(a[i], b[i]); c != 0)
                return c;
        // When one list begins with the whole of the other, the shorter ranks lower: "alpha"
        // before "alpha.1".
        return a.size() <=> b.size();
    }

} // namespace

std::optional<Version> Version::parse(std::string_view text)
{
    Version v;
    // The plus sign is looked for first because build metadata may contain hyphens: in "1.0.0+a-b"
    // the hyphen starts no pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), false);
        if (!build)
            return std::nullopt;
        v.build = std::move(*build);
        text = text.substr(0, plus);
    }
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre)
            return std::nullopt;
        v.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = { &v.major, &v.minor, &v.patch };
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return std::nullopt;
        auto n = number(text.substr(0, dot));
        if (!n)
            return std::nullopt;
        *parts[i] = *n;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return v;
}

std::string Version::to_string() const
{
    std::string out
        = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre.size(); ++i)
        out += (i ? "." : "-") + pre[i];
    for (std::size_t i = 0; i < build.size(); ++i)
        out += (i ? "." : "+") + build[i];
    return out;
}

std::strong_ordering Version::operator<=>(const Version& other) const
{
    if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
        c != 0)
        return c;
    // A release ranks above its own pre-releases: 1.0.0 after 1.0.0-rc.1.
    if (pre.empty() != other.pre.empty())
        return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_lists(pre, other.pre); c != 0)
        return c;
    return compare_lists(build, other.build);
}

} // namespace updater
