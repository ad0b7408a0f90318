#pragma once

// Hardware-held keys: such a key stores, in place of its private key, a reference to the key
// inside the machine's secure hardware, armoured like a PEM block. This platform makes no such
// keys; a vault may still hold them, made elsewhere.
// Threading: plain functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_core::secure_enclave {

inline constexpr std::string_view REFERENCE_BEGIN = "-----BEGIN TORVANE SECURE ENCLAVE KEY-----";
inline constexpr std::string_view REFERENCE_END = "-----END TORVANE SECURE ENCLAVE KEY-----";

/// The reference between the first begin marker line and the end marker after it, white space
/// trimmed; none when the text holds no such block.
std::optional<std::string> parse_reference(std::string_view private_text);

} // namespace tarvo_core::secure_enclave
