#include "tarvo-ui/view/vault/sftp/core_run.hpp"

#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <algorithm>
#include <variant>

namespace tarvo_ui::view::vault::sftp {

namespace {

    // What the work tells the UI thread: it brings its sessions back, or its result.
    struct Recovering { };
    using Message = std::variant<Recovering, Apply>;

    struct UiSide {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        ui::Receiver<Message> in;
        std::vector<SessionId> sessions;
    };

    void mark(VaultWindow& w, const std::vector<SessionId>& sessions, bool on)
    {
        auto& recovering = w.sftp().sftp_state().recovering;
        if (on)
            activity_log::logger("tarvo_ui::view::vault::sftp")
                ->debug("reconnecting {} session(s)", sessions.size());
        for (const auto& s : sessions)
            if (on)
                recovering.insert(s);
            else
                recovering.erase(s);
        w.redraw();
    }

    ui::Task<void> on_ui(const std::shared_ptr<UiSide>& kept)
    {
        auto side = kept;
        while (auto message = co_await side->in.recv()) {
            // Marked from the first recovery until the result is applied: the retry that
            // follows a recovery still belongs to it.
            if (std::holds_alternative<Recovering>(*message)) {
                side->window(*side->app, [&](VaultWindow& w) { mark(w, side->sessions, true); });
                continue;
            }
            auto& apply = std::get<Apply>(*message);
            side->window(*side->app, [&](VaultWindow& w) {
                mark(w, side->sessions, false);
                if (apply)
                    apply(w);
            });
            co_return;
        }
        // The work went without a result.
        side->window(*side->app, [&](VaultWindow& w) { mark(w, side->sessions, false); });
    }

} // namespace

void run(VaultWindow& w, std::vector<SessionId> sessions, Body body)
{
    auto manager = w.sftp().manager();
    if (!manager)
        return;
    std::sort(sessions.begin(), sessions.end());
    sessions.erase(std::unique(sessions.begin(), sessions.end()), sessions.end());
    std::vector<files::Redial> targets;
    for (const auto& s : sessions)
        targets.push_back(files::Redial { s, redial(w, s) });
    auto [tx, rx] = ui::unbounded<Message>();
    files::start_work(
        manager, std::move(targets), [tx] { tx.send(Message { Recovering {} }); },
        [tx, body = std::move(body)](Recovery& r) -> asio::awaitable<void> {
            Apply apply = co_await body(r);
            tx.send(Message { std::move(apply) });
        });
    ui::spawn_job(w.app().dispatcher(), on_ui,
        UiSide { w.weak(), &w.app(), std::move(rx), std::move(sessions) });
}

} // namespace tarvo_ui::view::vault::sftp
