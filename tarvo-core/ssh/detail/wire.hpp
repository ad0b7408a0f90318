#pragma once

// Small readers of the SSH wire encoding and of base64 text, shared by the key and
// certificate code of this component.
// Threading: plain functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::ssh::detail {

using WireBytes = std::vector<unsigned char>;

/// Standard base64 with padding; line breaks, blanks and tabs inside are skipped. None when
/// the length or an alphabet character is wrong.
std::optional<WireBytes> decode_base64(std::string_view text);
/// Standard base64 without padding.
std::string encode_base64_unpadded(const unsigned char* data, std::size_t size);

/// A cursor over wire-encoded bytes; every read fails, leaving the cursor undefined, when it
/// would run past the end.
class WireReader {
public:
    explicit WireReader(const WireBytes& bytes, std::size_t pos = 0)
        : bytes_(bytes)
        , pos_(pos)
    {
    }
    bool u32(std::uint32_t& v);
    bool u64(std::uint64_t& v);
    bool string(std::string_view& out);
    bool skip_strings(int n);
    std::size_t pos() const { return pos_; }
    bool at_end() const { return pos_ == bytes_.size(); }

private:
    const WireBytes& bytes_;
    std::size_t pos_;
};

} // namespace tarvo_core::ssh::detail
