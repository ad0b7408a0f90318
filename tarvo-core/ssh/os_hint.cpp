/*
 * Turns the probe's text into a host hint in one pass over its lines, then a ranked decision. The
 * pass only collects the ID value, the ID_LIKE value and whether a board line was seen, so the
 * order of the lines doesn't affect which source wins. After it, the board beats ID, and ID beats
 * ID_LIKE.
 */
#include "tarvo-core/ssh/os_hint.hpp"

#include "tarvo-base/text.hpp"

#include <array>
#include <string>

namespace tarvo_core::ssh {

namespace {

    std::string_view trim(std::string_view s)
    {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
            s.remove_prefix(1);
        while (!s.empty()
            && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\0'))
            s.remove_suffix(1);
        return s;
    }

    /// The value of an os-release line "KEY=value" (quotes removed), lowered.
    std::optional<std::string> value_of(std::string_view line, std::string_view key)
    {
        line = trim(line);
        // The '=' must follow the key directly, so "ID" does not match "ID_LIKE=debian", where '_'
        // stands at index 2. The size test comes first to keep that index in range.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=')
            return std::nullopt;
        std::string_view v = trim(line.substr(key.size() + 1));
        // At least two characters are needed, or a lone quote would count as both the opening and
        // the closing one.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return tarvo_base::text::ascii_lower(v);
    }

    // Compares whole space-separated words, so "centos" is found in "rhel centos fedora" but not
    // in "centos-stream".
    bool has_word(std::string_view list, std::string_view word)
    {
        std::size_t at = 0;
        while (at < list.size()) {
            std::size_t end = list.find(' ', at);
            if (end == std::string_view::npos)
                end = list.size();
            if (list.substr(at, end - at) == word)
                return true;
            at = end + 1;
        }
        return false;
    }

    // The hint views a string literal, so it stays valid after the probe output is gone.
    std::optional<std::string_view> from_id(std::string_view id)
    {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> ids { {
            { "ubuntu", "ubuntu" },
            { "debian", "debian" },
            { "raspbian", "debian" },
            { "centos", "centos" },
            { "rhel", "centos" },
            { "rocky", "centos" },
            { "almalinux", "centos" },
            { "fedora", "centos" },
            { "ol", "centos" },
            { "amzn", "centos" },
            { "alpine", "alpine" },
            { "postmarketos", "alpine" },
        } };
        for (const auto& [name, hint] : ids)
            if (id == name)
                return hint;
        return std::nullopt;
    }

} // namespace

std::optional<std::string_view> detect_os_hint(std::string_view output)
{
    std::optional<std::string> id;
    std::optional<std::string> id_like;
    bool raspberry = false;
    std::size_t at = 0;
    // With `<=`, text after the last newline, even if empty, gets its pass; `at` then becomes size
    // + 1 and ends the loop.
    while (at <= output.size()) {
        std::size_t end = output.find('\n', at);
        if (end == std::string_view::npos)
            end = output.size();
        std::string_view line = output.substr(at, end - at);
        if (auto v = value_of(line, "ID"))
            id = v;
        else if (auto like = value_of(line, "ID_LIKE"))
            id_like = like;
        else if (tarvo_base::text::ascii_lower(line).find("raspberry pi") != std::string::npos)
            raspberry = true;
        at = end + 1;
    }
    // The device-tree model names the board, which says more than the distribution.
    if (raspberry)
        return "pi";
    // An ID the table lacks falls through to ID_LIKE.
    if (id)
        if (auto hint = from_id(*id))
            return hint;
    // This list's order decides, not the order in the file: "debian ubuntu" gives "ubuntu".
    if (id_like)
        for (std::string_view parent : { "ubuntu", "debian", "rhel", "centos", "fedora", "alpine" })
            if (has_word(*id_like, parent))
                return from_id(parent);
    return std::nullopt;
}

} // namespace tarvo_core::ssh
