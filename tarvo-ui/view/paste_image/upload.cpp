#include "tarvo-ui/view/paste_image/upload.hpp"

#include "tarvo-core/sftp/pasted_image.hpp"
#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-ui/view/sessions/paste.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

namespace tarvo_ui::view::paste_image {

namespace model = tarvo_core::model;
namespace paste = tarvo_core::sftp::paste;
using sessions::UploadOutcome;

namespace {

    using Upload = paste::PasteResult;

    struct Wait {
        sessions::SessionWindow::WindowRef window;
        ui::App* app = nullptr;
        sessions::TabId tab = 0;
        model::SessionId session;
        ui::Receiver<Upload> result;
    };

    ui::Task<void> wait_for_upload(const std::shared_ptr<Wait>& kept)
    {
        auto wait = kept;
        auto result = co_await wait->result.recv();
        if (!result)
            co_return;
        UploadOutcome outcome;
        if (*result) {
            outcome = { UploadOutcome::Kind::Stored, std::move(**result) };
        } else {
            const auto& e = result->error();
            outcome = { std::holds_alternative<paste::PasteUploadError::NoSftp>(e.value)
                    ? UploadOutcome::Kind::NoSftp
                    : UploadOutcome::Kind::Failed,
                e.text() };
        }
        const sessions::TabId tab = wait->tab;
        const model::SessionId session = wait->session;
        wait->window(*wait->app, [&](sessions::SessionWindow& w) {
            // A closed tab, or one that holds another session now, drops the outcome.
            auto* t = w.tab(tab);
            auto* ssh = t ? t->kind.as<sessions::TabKind::Ssh>() : nullptr;
            if (ssh && ssh->session == session)
                sessions::apply_upload_outcome(w, tab, outcome);
        });
    }

} // namespace

void put_image_on_server(sessions::SessionWindow& w, sessions::TabId tab, model::SessionId session,
    std::string bytes, std::string extension)
{
    auto manager = w.ssh_manager();
    if (!manager)
        return;
    auto [tx, rx] = ui::oneshot<Upload>();
    paste::sftp_put_pasted_image(std::move(manager), session, std::move(bytes),
        std::move(extension),
        [tx = std::move(tx)](Upload result) { (void)tx.send(std::move(result)); });
    ui::App& app = w.app();
    ui::spawn_job(
        app.dispatcher(), wait_for_upload, Wait { w.weak(), &app, tab, session, std::move(rx) });
}

} // namespace tarvo_ui::view::paste_image
