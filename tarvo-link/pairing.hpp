#pragma once

// The one pairing a sibling app can have under way: its asking app, the code the user compares,
// the user's decision and its age. The rules for a pairing code, for what `link_status` reports
// at each age and decision, and for when the prompt is shown live here; the process-wide slot
// that holds the pairing belongs to the UI (tarvo-ui/link).
// Threading: plain values and pure functions; any thread.

#include "tarvo-base/secret.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarvo_link::pairing {

using Clock = std::chrono::steady_clock;

/// How long a pairing is offered to the user.
inline constexpr std::chrono::seconds OFFERED { 120 };

struct Pending { };
struct Denied { };
struct Approved {
    tarvo_base::SecretString token;
    std::string vault;
};
using Decision = std::variant<Pending, Denied, Approved>;

struct Pairing {
    std::string client;
    std::string name; // what the prompt shows
    std::string code;
    Decision decision = Pending {};
    Clock::time_point started {};

    bool pending() const { return std::holds_alternative<Pending>(decision); }
};

/// What the prompt shows of a pairing.
struct PairingPrompt {
    std::string client;
    std::string name;
    std::string code;
    bool operator==(const PairingPrompt&) const = default;
};

/// Seven characters: three of "ABCDEFGHJKLMNPQRSTUVWXYZ23456789", a hyphen, three more.
bool is_pairing_code(std::string_view code);
/// True when the text holds nothing but white space.
bool blank(std::string_view text);
/// The pairing that `link_begin` stores: the name shown is the client when `name` is blank.
Pairing begin(std::string client, std::string_view name, std::string code, Clock::time_point now);

enum class State { pending, approved, denied, expired, unknown };

/// The answer to `link_status` with `code`, and what becomes of the slot.
struct Status {
    State state = State::unknown;
    std::optional<Approved> approved; // with state approved
    bool clear = false; // the slot is emptied
};
/// `slot` is the current pairing, if any. A pending pairing is "pending" while at most 119
/// whole seconds have passed and "expired" from 120 s on.
Status status(const Pairing* slot, std::string_view code, Clock::time_point now);

/// The prompt to show now: a pending pairing younger than 120 s (or one that started after
/// `now`, which a clock going back cannot hide).
std::optional<PairingPrompt> prompt(const Pairing* slot, Clock::time_point now);

/// A new link token: 32 random bytes as 64 lower-case hexadecimal digits.
tarvo_base::SecretString new_token();

} // namespace tarvo_link::pairing
