#include "tarvo-core/ssh/host_key.hpp"

#include "tarvo-base/text.hpp"

#include <algorithm>

namespace tarvo_core::ssh::host_key {

std::string key_type_family(std::string_view key_type)
{
    std::string family = tarvo_base::text::ascii_lower(tarvo_base::text::trim_ascii(key_type));
    constexpr std::string_view cert_suffix = "-cert-v01@openssh.com";
    if (family.size() > 20 && family.ends_with(cert_suffix))
        family.resize(family.size() - cert_suffix.size());
    if (family == "rsa-sha2-256" || family == "rsa-sha2-512")
        family = "ssh-rsa";
    return family;
}

bool same_family(const std::optional<std::string>& stored, std::string_view key_type)
{
    return !stored || key_type_family(*stored) == key_type_family(key_type);
}

Verdict classify(
    const std::vector<KnownKey>& stored, std::string_view fingerprint, std::string_view key_type)
{
    bool changed = false;
    for (const auto& key : stored) {
        if (key.fingerprint == fingerprint)
            return Verdict::Known;
        if (same_family(key.key_type, key_type))
            changed = true;
    }
    return changed ? Verdict::Changed : Verdict::Unknown;
}

} // namespace tarvo_core::ssh::host_key
