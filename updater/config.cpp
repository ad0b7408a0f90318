/*
 * Holds the product's fixed names and builds from them the texts and addresses the updater uses.
 * The version, feed address and public key are macros the build may define; the fallbacks keep the
 * file compiling without them.
 */
#include "updater/config.hpp"

#ifndef TORVANE_VERSION
#define TORVANE_VERSION "0.0.0"
#endif
#ifndef TORVANE_UPDATE_FEED_URL
#define TORVANE_UPDATE_FEED_URL ""
#endif
#ifndef TORVANE_UPDATE_PUBLIC_KEY
#define TORVANE_UPDATE_PUBLIC_KEY ""
#endif

namespace updater::config {

ProductIdentity build_identity()
{
    ProductIdentity id;
    id.display_name = "Torvane";
    id.binary_name = "torvane";
    id.app_id = "dev.mirelock.tarvo";
    id.feed_url = TORVANE_UPDATE_FEED_URL;
    id.public_key = TORVANE_UPDATE_PUBLIC_KEY;
    id.apple_team_id = "";
    id.windows_signer = "";
    id.signature_product = "torvane";
    id.macos_asset = "Torvane";
    id.linux_asset = "torvane";
    id.windows_asset = "Torvane";
    id.windows_helper = "torvane-update-helper.exe";
    id.macos_backup = "Torvane-previous.app";
    return id;
}

std::string_view program_version()
{
    return TORVANE_VERSION;
}

std::string user_agent(const ProductIdentity& identity)
{
    return identity.display_name + "/" + std::string(program_version()) + " (linux; x86_64)";
}

std::string feed_base(const ProductIdentity& identity)
{
    std::string base = identity.feed_url;
    // Callers append paths that begin with a slash, so one left here would be doubled; "base//"
    // becomes "base".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

std::string manual_download_url(const ProductIdentity& identity, std::string_view target)
{
    // The text before the first hyphen is the platform: "linux-x86_64" gives "linux" and, with the
    // names of build_identity(), the file "torvane-linux-x86_64.tar.gz". Any platform other than
    // windows and macos gets the Linux form.
    std::string_view platform = target.substr(0, target.find('-'));
    std::string name;
    if (platform == "windows")
        name = identity.windows_asset + "-" + std::string(target) + ".msi";
    else if (platform == "macos")
        name = identity.macos_asset + "-" + std::string(target) + ".dmg";
    else
        name = identity.linux_asset + "-" + std::string(target) + ".tar.gz";
    return feed_base(identity) + "/latest/" + name;
}

} // namespace updater::config
