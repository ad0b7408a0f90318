#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Semantic versions (SemVer 2.0.0 syntax). Their order is SemVer precedence, with build
// metadata breaking the remaining ties (none < some; identifier by identifier).
namespace updater {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;
    std::vector<std::string> build;

    /// Nothing unless `text` is a whole SemVer 2.0.0 version.
    static std::optional<Version> parse(std::string_view text);
    std::string to_string() const;

    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

} // namespace updater
