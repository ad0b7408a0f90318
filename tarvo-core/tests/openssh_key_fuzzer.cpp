// Fuzz target: an imported "OPENSSH PRIVATE KEY" file, read as armour and, so that the
// container structure is reached without base64, as a decoded body too.
#include "tarvo-core/ssh/openssh_key.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void read_container(const tarvo_core::ssh::openssh_key::Bytes& body)
{
    using namespace tarvo_core::ssh::openssh_key;
    auto key = parse_openssh_key(body);
    if (!key)
        return;
    (void)blob_key_type(key->public_blob);
    (void)plain_key_record(*key);
    (void)security_key_fields(*key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarvo_core::ssh::openssh_key;
    if (auto body
        = openssh_armour_body(std::string_view(reinterpret_cast<const char*>(data), size)))
        read_container(*body);
    read_container(Bytes(data, data + size));
    return 0;
}
