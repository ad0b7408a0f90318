#pragma once

// The body of the database task runner (declared in ops.hpp): every driver call of a database
// tab runs here, on the database workers, never on the UI thread, as one unit of the tab's work
// whose name it gives back, so that the unit can be cancelled alone.
// Threading: db_task is called on the UI thread; the work runs on a worker; the apply runs on
// the UI thread, inside an update of the window, after the window is found again.

#include "tarvo-ui/view/db_session/ops.hpp"

#include <memory>
#include <utility>

namespace tarvo_ui::view::db_session {

template <class R>
tarvo_db::WorkId db_task(DbWindow& w, TabId id, std::function<R(tarvo_db::DbSession&)> work,
    std::function<void(DbWindow&, R)> apply)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->session)
        return 0;
    ui::App* app = &w.app();
    const tarvo_db::WorkId unit = tab->session->new_work();
    run_blocking([session = tab->session, id, work = std::move(work), apply = std::move(apply),
                     ref = w.weak(), app, dispatcher = app->dispatcher_ptr(), unit]() mutable {
        std::shared_ptr<R> result;
        {
            const auto working = session->working(unit);
            result = std::make_shared<R>(work(*session));
        }
        // Whether the tab's own reads can run, as this task found it.
        auto refused = std::make_shared<std::optional<std::string>>(session->reads_refused());
        std::weak_ptr<tarvo_db::DbSession> from = session;
        // When the tab has closed meanwhile, the connection closes here, off the UI thread.
        session.reset();
        dispatcher->post([result, refused, from = std::move(from), id, apply = std::move(apply),
                             ref = std::move(ref), app]() {
            ref(*app, [&](DbWindow& again) {
                if (DbTab* t = again.db_tab(id); t && t->session && t->session == from.lock())
                    t->reads_refused = std::move(*refused);
                apply(again, std::move(*result));
            });
        });
    });
    return unit;
}

} // namespace tarvo_ui::view::db_session
