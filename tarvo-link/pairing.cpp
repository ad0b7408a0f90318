/*
 * Holds the rules of a pairing as functions over values passed in: the form of its code, its
 * creation, its state at a given time and the token for an approved one. The current time is a
 * parameter, and the slot is only read; status asks its caller to empty it through `clear`.
 */
#include "tarvo-link/pairing.hpp"

#include <openssl/rand.h>

#include <array>

namespace tarvo_link::pairing {

bool is_pairing_code(std::string_view code)
{
    static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // The length is tested first, so code[3] exists. "ABC-234" passes, while "AB0-234" fails
    // because 0 is not in the alphabet.
    if (code.size() != 7 || code[3] != '-')
        return false;
    for (std::size_t i = 0; i < code.size(); ++i)
        if (i != 3 && alphabet.find(code[i]) == std::string_view::npos)
            return false;
    return true;
}

bool blank(std::string_view text)
{
    // White space of the Unicode White_Space property that can appear in a short name.
    static constexpr std::array<std::string_view, 8> wide { "\u00a0", "\u1680", "\u2028", "\u2029",
        "\u202f", "\u205f", "\u3000", "\u0085" };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            ++i;
            continue;
        }
        bool matched = false;
        for (auto w : wide)
            if (text.substr(i, w.size()) == w) {
                // Skips the whole UTF-8 sequence, so the next round starts at a character and not
                // inside one.
                i += w.size();
                matched = true;
                break;
            }
        // U+2000..U+200A: E2 80 80..8A.
        if (!matched && text.size() - i >= 3 && static_cast<unsigned char>(text[i]) == 0xE2
            && static_cast<unsigned char>(text[i + 1]) == 0x80
            && static_cast<unsigned char>(text[i + 2]) <= 0x8A
            && static_cast<unsigned char>(text[i + 2]) >= 0x80) {
            i += 3;
            matched = true;
        }
        if (!matched)
            return false;
    }
    return true;
}

Pairing begin(std::string client, std::string_view name, std::string code, Clock::time_point now)
{
    Pairing p;
    // `client` may be copied here, so this has to come before it is moved from.
    p.name = blank(name) ? client : std::string(name);
    p.client = std::move(client);
    p.code = std::move(code);
    p.started = now;
    return p;
}

Status status(const Pairing* slot, std::string_view code, Clock::time_point now)
{
    // A wrong code leaves `clear` false, so asking with it cannot end the pairing that is under
    // way.
    if (!slot || slot->code != code)
        return { State::unknown, std::nullopt, false };
    // The decision is looked at before the age, so an approval is still reported after 120
    // seconds.
    if (const auto* approved = std::get_if<Approved>(&slot->decision))
        return { State::approved, *approved, true };
    if (std::holds_alternative<Denied>(slot->decision))
        return { State::denied, std::nullopt, true };
    // The cast drops the fraction: 119.9 s counts as 119 and is pending, 120.0 s is expired.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - slot->started);
    if (whole < OFFERED)
        return { State::pending, std::nullopt, false };
    return { State::expired, std::nullopt, true };
}

std::optional<PairingPrompt> prompt(const Pairing* slot, Clock::time_point now)
{
    if (!slot || !slot->pending())
        return std::nullopt;
    if (now >= slot->started && now - slot->started >= OFFERED)
        return std::nullopt;
    return PairingPrompt { slot->client, slot->name, slot->code };
}

tarvo_base::SecretString new_token()
{
    std::array<unsigned char, 32> bytes {};
    // When the generator reports failure, a default-constructed token is returned instead of
    // digits.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // Room for all 64 digits up front keeps the string from growing, which would leave copies of
    // the digits in freed memory that the wipe below does not reach.
    text.reserve(64);
    for (unsigned char b : bytes) {
        text.push_back(hex[b >> 4]);
        text.push_back(hex[b & 0xF]);
    }
    tarvo_base::SecretString token(text);
    tarvo_base::wipe(text.data(), text.size());
    bytes.fill(0);
    return token;
}

} // namespace tarvo_link::pairing
