/*
 * Takes an update offer through to a staged program. Old version folders are cleared first, then
 * the artifact is fetched into a folder named after its version, verified, and only then staged
 * beside the program. A failed fetch, verification or staging ends the task at once and comes back
 * as text for the user.
 */
#include "updater/task.hpp"

#include "tarvo-base/text.hpp"
#include "updater/check.hpp"

namespace updater {

namespace fs = std::filesystem;

void prune(const fs::path& root, std::string_view keep_version)
{
    // With an error code, a root that can't be opened gives an end iterator, so a missing folder
    // simply means no passes.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root, error)) {
        if (entry.path().filename().string() == keep_version)
            continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

tarvo_base::Result<install::Staged, std::string> download_and_stage(
    const config::ProductIdentity& identity, const manifest::Offer& offer,
    const fs::path& update_root, const fs::path& program, const download::Progress& progress,
    const std::atomic<bool>& cancel)
{
    auto version = offer.version.to_string();
    // Sparing this version's folder lets the fetch reuse a complete or partial file from an
    // earlier attempt.
    prune(update_root, version);
    auto file = download::fetch(identity, offer.artifact, update_root / version, progress, cancel);
    if (!file)
        return tarvo_base::fail(file.error().message());
    // Verification comes before staging, so a file that fails it never reaches the program's
    // folder.
    if (auto verified = verify::verify_file(identity, offer, TARGET, *file); !verified)
        return tarvo_base::fail(verified.error().message());
    auto staged = install::linux::stage_at(identity, offer.version, *file, program);
    if (!staged) {
        // Only this kind gets the manual download address, since the user has to replace the
        // program by hand.
        if (staged.error().kind == install::InstallError::Kind::ManualOnly)
            return tarvo_base::fail(tarvo_base::text::with_full_stop(staged.error().text)
                + " Download " + identity.display_name + " " + version + " from "
                + config::manual_download_url(identity, TARGET));
        return tarvo_base::fail(staged.error().message());
    }
    return std::move(*staged);
}

} // namespace updater
