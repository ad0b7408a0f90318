// Closing a database tab while the connection holds an open manual transaction: the user is
// asked whether to commit it or roll it back, or to keep the tab, so that the statements are not
// lost with the connection.

#include "tarvo-ui/view/db_session/internal.hpp"
#include "tarvo-ui/view/db_session/runner.hpp"

namespace tarvo_ui::view::db_session {

namespace {

    constexpr const char* QUESTION = "Commit the open transaction?";

    // Ends the transaction as chosen; once the server took it, `then` runs. A refusal keeps
    // the tab open and says why.
    void finish_then(DbWindow& w, TabId id, bool commit, std::function<void(DbWindow&)> then)
    {
        DbTab* tab = w.db_tab(id);
        if (!tab || !tab->session) {
            then(w);
            return;
        }
        using Finished = tarvo_db::Outcome<tarvo_db::TxEnded>;
        std::string statement(
            commit ? tab->session->descriptor().commit : tab->session->descriptor().rollback);
        db_task<Finished>(
            w, id, [statement](tarvo_db::DbSession& s) { return s.finish_transaction(statement); },
            [id, then = std::move(then)](DbWindow& again, Finished result) {
                if (!result) {
                    db_toast(again, id, result.error(), ToastKind::Error);
                    again.redraw();
                    return;
                }
                then(again);
                again.redraw();
            });
    }

    void ask(DbWindow& w, TabId id, std::string message, std::function<void(DbWindow&)> close)
    {
        w.ask_choice(
            QUESTION, std::move(message), "Roll back and close",
            [id, close](DbWindow& again) { finish_then(again, id, false, close); },
            "Commit and close",
            [id, close](DbWindow& again) { finish_then(again, id, true, close); });
        w.redraw();
    }

} // namespace

bool db_transaction_open(const DbTab& tab)
{
    return tab.session && tab.session->transaction_open();
}

bool db_close_asking(DbWindow& w, TabId id, std::function<void(DbWindow&)> close)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !db_transaction_open(*tab))
        return false;
    ask(w, id,
        w.tab_title(id)
            + " has statements that are not committed. Closing the tab ends its connection.",
        std::move(close));
    return true;
}

} // namespace tarvo_ui::view::db_session
