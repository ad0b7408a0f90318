// The Keychain page's imports: a key file (and its ".pub" sibling) read off the UI thread into
// the New key form, and a certificate file checked against the inspected key.

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-ui/view/vault/keychain/page.hpp"
#include "ui/platform.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

#include <memory>

namespace tarvo_ui::view::vault::keychain {

namespace {

    namespace kc = tarvo_state::keychain;
    namespace keys = tarvo_state::keys;

    // What the background read hands back to the UI thread. `prepared` is set only when `key` was
    // read, so `key` has to be tested first. `public_text` stays empty when the sibling file could
    // not be read.
    struct ReadFiles {
        tarvo_base::Result<std::string, std::string> key;
        std::string public_text;
        /// The key checked (read off the UI thread like the files).
        std::optional<tarvo_base::Result<keys::PreparedImport, std::string>> prepared;
    };

    // What a job carries across its suspensions. It holds a weak window reference and the
    // `state_of` accessor instead of references to the window or its state, because either may
    // have changed by the time a dialog or a read finishes.
    struct FileRun {
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        StateOf<KeychainState> state_of;
        std::filesystem::path path;
        bool dark = false; // the window's theme, for a file dialog the program draws
    };

    /// Key and certificate files are looked for where keys live (~/.ssh, else the home folder).
    ui::PathPromptOptions key_file_prompt(const char* label, bool dark)
    {
        return { true, false, false, label, ui::key_folder(), dark };
    }

    // Runs with the window in hand once the read is over. Both failures return before any field is
    // touched, so a bad file leaves the form as the user had it.
    void apply_key_file(
        VaultWindow& w, KeychainState& s, const std::filesystem::path& path, ReadFiles read)
    {
        if (!read.key) {
            w.set_error(read.key.error());
            w.redraw();
            return;
        }
        // finish_key_file fills this optional whenever the key was read, so the early return above
        // is what permits the dereference.
        auto& prepared = *read.prepared;
        if (!prepared) {
            w.set_error(prepared.error());
            w.redraw();
            return;
        }
        // open_page empties the form's inputs, so it must come before the fields are filled. It is
        // skipped when the New key form is already showing, which lets a label typed there survive
        // the import.
        if (!(s.inspector_open && s.inspected && s.inspected->as<Inspected::NewKey>()))
            open_page(w, s, Inspected { Inspected::NewKey {} });
        set_text(w, s.private_key, std::string(tarvo_base::text::trim(prepared->private_key)));
        set_text(w, s.public_key, prepared->public_key);
        // The file name is only a suggestion: a label that is more than whitespace is kept.
        if (tarvo_base::text::trim(text_of(w, s.label)).empty())
            set_text(w, s.label, kc::label_of_file(path));
        // A .pub beside the key that is another key's public half is named, and not taken.
        if (prepared->public_replaced)
            w.set_notice(fmt::format("{} is not this key's public half: the one worked out from "
                                     "the private key is used instead.",
                tarvo_base::utf8::to_valid(kc::public_sibling(path).filename().string())));
        w.redraw();
    }

    // Reads and checks the key in the background, then enters the window through the weak
    // reference to fill the form.
    ui::Task<void> finish_key_file(const std::shared_ptr<FileRun>& kept)
    {
        // The parameter is a reference, and a coroutine keeps it as one. This copy lives in the
        // coroutine's own frame, so the run outlasts the first suspension whatever the caller does
        // with its pointer.
        auto job = kept;
        // The lambda shares ownership of the run and uses only its path; window state is left to
        // the step after the await.
        auto work = [job]() {
            ReadFiles out { kc::read_key_file(job->path), {}, std::nullopt };
            if (out.key) {
                // A sibling that cannot be read is no error: the import goes on with an empty
                // public text.
                if (auto pub = kc::read_key_file(kc::public_sibling(job->path)))
                    out.public_text = std::move(*pub);
                out.prepared = keys::prepare_import(*out.key, out.public_text, "", "");
            }
            return out;
        };
        ReadFiles read = co_await ui::background(std::move(work));
        job->ref(*job->app, [&](VaultWindow& w) {
            apply_key_file(w, job->state_of(w), job->path, std::move(read));
        });
    }

    // Asks for a file and hands the choice to key_file_picked, which starts a second job with a
    // fresh FileRun. A caller that already has a path can start there and skip the dialog.
    ui::Task<void> await_key_prompt(const std::shared_ptr<FileRun>& kept)
    {
        auto job = kept;
        auto answer = ui::prompt_for_paths(key_file_prompt("Import", job->dark));
        auto paths = co_await answer.recv();
        // Tested from the outside in: no answer arrived, the answer holds no list, the list is
        // empty. Each ends the job without a message.
        if (!paths || !*paths || (*paths)->empty())
            co_return;
        auto path = (*paths)->front();
        job->ref(*job->app, [&](VaultWindow& w) { key_file_picked(w, job->state_of, path); });
    }

    // Unlike the key import, one job does it all: prompt, background read, then the check against
    // the inspected key.
    ui::Task<void> finish_certificate(const std::shared_ptr<FileRun>& kept)
    {
        auto job = kept;
        auto answer = ui::prompt_for_paths(key_file_prompt("Import certificate", job->dark));
        auto paths = co_await answer.recv();
        if (!paths || !*paths || (*paths)->empty())
            co_return;
        // Must be stored before the work below is started, since that lambda reads the path from
        // the shared run.
        job->path = (*paths)->front();
        auto work = [job]() { return kc::read_key_file(job->path); };
        auto text = co_await ui::background(std::move(work));
        job->ref(*job->app, [&](VaultWindow& w) {
            KeychainState& s = job->state_of(w);
            if (!text) {
                w.set_error(text.error());
                w.redraw();
                return;
            }
            std::string certificate(tarvo_base::text::trim(*text));
            // Looked up again here, because the selection can change while the dialog is open. The
            // certificate is checked against the key inspected now, and dropped without a message
            // if a form or an identity has taken its place.
            const auto* key = s.inspected ? s.inspected->as<Inspected::Key>() : nullptr;
            if (!key)
                return;
            auto checked = keys::check_certificate(certificate, key->public_key);
            if (!checked) {
                w.set_error(checked.error());
                w.redraw();
                return;
            }
            set_text(w, s.certificate, certificate);
            w.set_notice("Certificate loaded. Save changes to attach it to the key.");
            w.redraw();
        });
    }

} // namespace

void import_key(VaultWindow& w, StateOf<KeychainState> state_of)
{
    ui::spawn_job(w.app().dispatcher(), await_key_prompt,
        FileRun { w.weak(), &w.app(), state_of, {}, w.theme().dark });
}

void key_file_picked(VaultWindow& w, StateOf<KeychainState> state_of, std::filesystem::path path)
{
    ui::spawn_job(w.app().dispatcher(), finish_key_file,
        FileRun { w.weak(), &w.app(), state_of, std::move(path), w.theme().dark });
}

void import_certificate(VaultWindow& w, StateOf<KeychainState> state_of)
{
    KeychainState& s = state_of(w);
    // Checked before the dialog opens, so the user isn't asked for a file that has no key to go
    // with.
    if (!s.inspected || !s.inspected->as<Inspected::Key>()) {
        w.set_notice("Select a key first, then import the certificate a CA signed for it.");
        w.redraw();
        return;
    }
    s.inspector_open = true;
    w.redraw();
    ui::spawn_job(w.app().dispatcher(), finish_certificate,
        FileRun { w.weak(), &w.app(), state_of, {}, w.theme().dark });
}

} // namespace tarvo_ui::view::vault::keychain
