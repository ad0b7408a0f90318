#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the updater knows of the product it updates.
namespace updater::config {

struct ProductIdentity {
    std::string display_name;
    std::string binary_name;
    std::string app_id;
    std::string feed_url;
    std::string public_key; // minisign public key, base64 (56 characters)
    std::optional<std::string> apple_team_id;
    std::optional<std::string> windows_signer;
    std::string signature_product;
    std::string macos_asset;
    std::string linux_asset;
    std::string windows_asset;
    std::string windows_helper;
    std::string macos_backup;
};

/// The identity of this build; feed address and signing key come from build options.
ProductIdentity build_identity();

/// The program's own version text.
std::string_view program_version();

/// "Torvane/<version> (linux; x86_64)".
std::string user_agent(const ProductIdentity& identity);

/// The always-current download of the product for `target` ("linux-x86_64", ...).
std::string manual_download_url(const ProductIdentity& identity, std::string_view target);

/// `feed_url` without its trailing slashes.
std::string feed_base(const ProductIdentity& identity);

} // namespace updater::config
