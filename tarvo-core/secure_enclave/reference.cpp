/*
 * Extracts the trimmed text between a begin and an end marker. A block with nothing inside gives
 * an empty string, which is distinct from the nullopt for a missing marker.
 */
#include "tarvo-core/secure_enclave/reference.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/text.hpp"

namespace tarvo_core::secure_enclave {

std::optional<std::string> parse_reference(std::string_view private_text)
{
    const auto begin = private_text.find(REFERENCE_BEGIN);
    if (begin == std::string_view::npos)
        return std::nullopt;
    const auto inner = begin + REFERENCE_BEGIN.size();
    // Searching from behind the begin marker skips an end marker that stands earlier in the text.
    const auto end = private_text.find(REFERENCE_END, inner);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(tarvo_base::text::trim(private_text.substr(inner, end - inner)));
}

} // namespace tarvo_core::secure_enclave
