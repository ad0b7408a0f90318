/*
 * Supplies the texts and small decisions of the vault menu: the tile's colour and letter, one row
 * per profile, and the question asked before leaving a vault with live sessions or forwards.
 * vault_initial looks in a table of special upper cases before it turns to the general case
 * mapping. switch_question decides whether to ask at all and takes part of its wording from
 * switch_effect_text. The functions are pure and work on names and counts that the caller
 * supplies.
 */
#include "tarvo-state/palette/vault_menu.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tarvo_state::vault_menu {

namespace {

    // The upper case of the characters whose full mapping is more than one character (the
    // unconditional special casings), in code point order; utf8proc maps each of them to itself.
    constexpr std::pair<char32_t, const char*> SPECIAL_UPPER[] = {
        { 0x00DF, "SS" },
        { 0x0149, "\u02BCN" },
        { 0x01F0, "J\u030C" },
        { 0x0390, "\u0399\u0308\u0301" },
        { 0x03B0, "\u03A5\u0308\u0301" },
        { 0x0587, "\u0535\u0552" },
        { 0x1E96, "H\u0331" },
        { 0x1E97, "T\u0308" },
        { 0x1E98, "W\u030A" },
        { 0x1E99, "Y\u030A" },
        { 0x1E9A, "A\u02BE" },
        { 0x1F50, "\u03A5\u0313" },
        { 0x1F52, "\u03A5\u0313\u0300" },
        { 0x1F54, "\u03A5\u0313\u0301" },
        { 0x1F56, "\u03A5\u0313\u0342" },
        { 0x1F80, "\u1F08\u0399" },
        { 0x1F81, "\u1F09\u0399" },
        { 0x1F82, "\u1F0A\u0399" },
        { 0x1F83, "\u1F0B\u0399" },
        { 0x1F84, "\u1F0C\u0399" },
        { 0x1F85, "\u1F0D\u0399" },
        { 0x1F86, "\u1F0E\u0399" },
        { 0x1F87, "\u1F0F\u0399" },
        { 0x1F88, "\u1F08\u0399" },
        { 0x1F89, "\u1F09\u0399" },
        { 0x1F8A, "\u1F0A\u0399" },
        { 0x1F8B, "\u1F0B\u0399" },
        { 0x1F8C, "\u1F0C\u0399" },
        { 0x1F8D, "\u1F0D\u0399" },
        { 0x1F8E, "\u1F0E\u0399" },
        { 0x1F8F, "\u1F0F\u0399" },
        { 0x1F90, "\u1F28\u0399" },
        { 0x1F91, "\u1F29\u0399" },
        { 0x1F92, "\u1F2A\u0399" },
        { 0x1F93, "\u1F2B\u0399" },
        { 0x1F94, "\u1F2C\u0399" },
        { 0x1F95, "\u1F2D\u0399" },
        { 0x1F96, "\u1F2E\u0399" },
        { 0x1F97, "\u1F2F\u0399" },
        { 0x1F98, "\u1F28\u0399" },
        { 0x1F99, "\u1F29\u0399" },
        { 0x1F9A, "\u1F2A\u0399" },
        { 0x1F9B, "\u1F2B\u0399" },
        { 0x1F9C, "\u1F2C\u0399" },
        { 0x1F9D, "\u1F2D\u0399" },
        { 0x1F9E, "\u1F2E\u0399" },
        { 0x1F9F, "\u1F2F\u0399" },
        { 0x1FA0, "\u1F68\u0399" },
        { 0x1FA1, "\u1F69\u0399" },
        { 0x1FA2, "\u1F6A\u0399" },
        { 0x1FA3, "\u1F6B\u0399" },
        { 0x1FA4, "\u1F6C\u0399" },
        { 0x1FA5, "\u1F6D\u0399" },
        { 0x1FA6, "\u1F6E\u0399" },
        { 0x1FA7, "\u1F6F\u0399" },
        { 0x1FA8, "\u1F68\u0399" },
        { 0x1FA9, "\u1F69\u0399" },
        { 0x1FAA, "\u1F6A\u0399" },
        { 0x1FAB, "\u1F6B\u0399" },
        { 0x1FAC, "\u1F6C\u0399" },
        { 0x1FAD, "\u1F6D\u0399" },
        { 0x1FAE, "\u1F6E\u0399" },
        { 0x1FAF, "\u1F6F\u0399" },
        { 0x1FB2, "\u1FBA\u0399" },
        { 0x1FB3, "\u0391\u0399" },
        { 0x1FB4, "\u0386\u0399" },
        { 0x1FB6, "\u0391\u0342" },
        { 0x1FB7, "\u0391\u0342\u0399" },
        { 0x1FBC, "\u0391\u0399" },
        { 0x1FC2, "\u1FCA\u0399" },
        { 0x1FC3, "\u0397\u0399" },
        { 0x1FC4, "\u0389\u0399" },
        { 0x1FC6, "\u0397\u0342" },
        { 0x1FC7, "\u0397\u0342\u0399" },
        { 0x1FCC, "\u0397\u0399" },
        { 0x1FD2, "\u0399\u0308\u0300" },
        { 0x1FD3, "\u0399\u0308\u0301" },
        { 0x1FD6, "\u0399\u0342" },
        { 0x1FD7, "\u0399\u0308\u0342" },
        { 0x1FE2, "\u03A5\u0308\u0300" },
        { 0x1FE3, "\u03A5\u0308\u0301" },
        { 0x1FE4, "\u03A1\u0313" },
        { 0x1FE6, "\u03A5\u0342" },
        { 0x1FE7, "\u03A5\u0308\u0342" },
        { 0x1FF2, "\u1FFA\u0399" },
        { 0x1FF3, "\u03A9\u0399" },
        { 0x1FF4, "\u038F\u0399" },
        { 0x1FF6, "\u03A9\u0342" },
        { 0x1FF7, "\u03A9\u0342\u0399" },
        { 0x1FFC, "\u03A9\u0399" },
        { 0xFB00, "FF" },
        { 0xFB01, "FI" },
        { 0xFB02, "FL" },
        { 0xFB03, "FFI" },
        { 0xFB04, "FFL" },
        { 0xFB05, "ST" },
        { 0xFB06, "ST" },
        { 0xFB13, "\u0544\u0546" },
        { 0xFB14, "\u0544\u0535" },
        { 0xFB15, "\u0544\u053B" },
        { 0xFB16, "\u054E\u0546" },
        { 0xFB17, "\u0544\u053D" },
    };

    // The binary search relies on SPECIAL_UPPER being in ascending code point order, so a new
    // entry must go in its place. A null result means that the character has no entry and the
    // ordinary mapping applies.
    const char* special_upper(char32_t c)
    {
        const auto* end = std::end(SPECIAL_UPPER);
        const auto* at = std::lower_bound(std::begin(SPECIAL_UPPER), end, c,
            [](const std::pair<char32_t, const char*>& e, char32_t key) { return e.first < key; });
        // lower_bound gives the first entry not below c, which need not be c itself: 0x00E0 lands
        // on the entry for 0x0149, and the equality test turns that into null.
        return at != end && at->first == c ? at->second : nullptr;
    }

} // namespace

// Depends only on the bytes of the name, so a vault keeps its colour wherever it stands in the
// list. Names with the same bytes in another order share a colour: "ab" and "ba" both sum to 195.
// An empty name gives 0.
std::size_t tile_colour_index(std::string_view name)
{
    std::size_t sum = 0;
    // Taken as unsigned char, since a plain char may be signed and the bytes of non-ASCII letters
    // would then be negative and change the sum between platforms.
    for (unsigned char c : name)
        sum += c;
    return sum % TILE_COLOURS;
}

// The result is UTF-8 and can be longer than one letter: "prod" gives "P", while a name starting
// with U+00DF gives "SS".
std::string vault_initial(std::string_view name)
{
    // A byte order mark before the name is not part of it.
    if (name.starts_with("\xEF\xBB\xBF"))
        name.remove_prefix(3);
    // Checked after the byte order mark is removed, so a name made of nothing else also gets "V",
    // and decode is not called on an empty string.
    if (name.empty())
        return "V";
    auto [cp, len] = tarvo_base::utf8::decode(name, 0);
    if (const char* special = special_upper(cp))
        return special;
    // Cuts by the decoded length, so that a character of several bytes is passed on whole.
    return tarvo_base::text::upper(name.substr(0, len));
}

// Only 1 takes the singular, so an empty vault reads "0 hosts".
std::string host_count_text(std::size_t hosts)
{
    return std::to_string(hosts) + (hosts == 1 ? " host" : " hosts");
}

// The host count belongs to the open vault alone, so the other rows show the locked text instead
// of a number. If open equals none of the profiles, every row is locked. Rows keep the order of
// profiles.
std::vector<VaultRow> vault_rows(
    const std::vector<std::string>& profiles, std::string_view open, std::size_t hosts)
{
    std::vector<VaultRow> out;
    for (const auto& p : profiles) {
        const bool is_open = p == open;
        out.push_back({ p, is_open,
            is_open ? "Open \u00B7 " + host_count_text(hosts)
                    : std::string("Locked \u00B7 asks for its password") });
    }
    return out;
}

// With no profile or just one there is no other vault to choose, so the list starts folded.
bool unfolded_at_opening(std::size_t profiles)
{
    return profiles >= 2;
}

namespace {

    std::string phrase(std::size_t n, std::string_view one, std::string_view many)
    {
        return fmt::format("{} {}", n, n == 1 ? one : many);
    }

} // namespace

// Expects at least one count above zero, which switch_question makes sure of before calling.
// Counts 2 and 1 give "closes 2 SSH sessions and stops 1 port forward"; 0 and 3 give "stops 3 port
// forwards". A zero count is left out of the text.
std::string switch_effect_text(std::size_t sessions, std::size_t forwards)
{
    std::string s = phrase(sessions, "SSH session", "SSH sessions");
    std::string f = phrase(forwards, "port forward", "port forwards");
    if (sessions > 0 && forwards > 0)
        return fmt::format("closes {} and stops {}", s, f);
    return sessions > 0 ? "closes " + s : "stops " + f;
}

// nullopt means there is nothing to confirm and the caller can go on without asking. A missing
// target stands for a new vault and changes only the title.
std::optional<SwitchQuestion> switch_question(std::string_view current,
    const std::optional<std::string>& target, std::size_t sessions, std::size_t forwards)
{
    if (sessions == 0 && forwards == 0)
        return std::nullopt;
    std::string title = target ? fmt::format("Switch to {}?", *target)
                               : fmt::format("Leave {} for a new vault?", current);
    // The effect text follows "and", so it must begin with a verb in lower case: "This locks Work
    // and closes 1 SSH session. Local terminals stay open."
    std::string message = fmt::format("This locks {} and {}. Local terminals stay open.", current,
        switch_effect_text(sessions, forwards));
    return SwitchQuestion { std::move(title), std::move(message), "Lock and continue" };
}

} // namespace tarvo_state::vault_menu
