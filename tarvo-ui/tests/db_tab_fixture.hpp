#pragma once

// A main window on the headless harness with its vault open, for the database tabs: saved
// connections are put into the vault and opened with open_database_tab, as the Databases page
// will; the tab's state is read through the window's database adapter. SQLite files are real
// files made and read with the sqlite3 program; PostgreSQL is the test server, with psql as the
// second client.

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-ui/tests/sessions_fixture.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_session/tree/tree.hpp"
#include "tarvo-ui/view/db_window.hpp"

#include <cstdio>
#include <fstream>

namespace tarvo_ui::view::db_session::testing {

using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

/// Runs a shell command; its standard output, trimmed at the end.
inline std::string shell(const std::string& command)
{
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

inline std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

class DbTabTest : public sessions::testing::SessionsTest {
protected:
    void SetUp() override
    {
        SessionsTest::SetUp();
        // A window wide enough for the toolbar and the console's hints.
        view.emplace(MainViewTest::open(
            quiet_session(), Shared { vault, std::nullopt, std::nullopt, {} }, { 1400, 860 }));
        t.run_until_parked();
    }
    /// The text of an element id made of a name and a number.
    static std::string idn(std::string_view name, std::uint64_t n)
    {
        return std::string(name) + "#" + std::to_string(n);
    }
    /// Saves the connection in the vault and makes the window read it.
    void save(const Database& d)
    {
        ASSERT_TRUE(tarvo_core::model::insert_database(*vault->vault, d).has_value());
        with([](sessions::SessionWindow& w) { w.reload_vault_data(); });
        t.run_until_parked();
    }

    /// Runs f(DbWindow&) inside an update of the window.
    template <class F> decltype(auto) db(F&& f)
    {
        return view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ViewDb w(v, *v.window, cx);
            return f(static_cast<DbWindow&>(w));
        });
    }

    TabId open(const Database& d)
    {
        db([&](DbWindow& w) { open_database_tab(w, d.id); });
        t.run_until_parked();
        return db([](DbWindow& w) {
            auto ids = w.db_tab_ids();
            return ids.empty() ? 0 : ids.back();
        });
    }

    /// The tab's record, read now (valid until the next update).
    const DbTab* tab(TabId id)
    {
        return db([&](DbWindow& w) -> const DbTab* { return w.db_tab(id); });
    }

    bool connected(TabId id)
    {
        return settle_until([&] {
            const DbTab* d = tab(id);
            return d && !d->status.connecting();
        }) && tab(id)->status.connected();
    }

    /// The active console of the tab.
    const InnerKind::Console* console(TabId id)
    {
        const DbTab* d = tab(id);
        const InnerTab* i = d ? d->active() : nullptr;
        return i ? i->kind.console() : nullptr;
    }

    /// The statements a Run of the active console would execute now.
    std::vector<std::pair<std::size_t, std::size_t>> console_targets_of(TabId id)
    {
        return db([&](DbWindow& w) {
            DbTab* d = w.db_tab(id);
            return console_targets(w, *d, *d->active()->kind.console());
        });
    }

    void set_editor(TabId id, std::string text, std::size_t caret)
    {
        db([&](DbWindow& w) {
            auto* c = w.db_tab(id)->active()->kind.console();
            c->editor.update(w.app(), [&](TextInput& in, ui::Context<TextInput>& cx) {
                in.set_text(text, cx);
                in.set_selected_range(caret, caret, false, cx);
            });
        });
        t.run_until_parked();
    }

    /// Waits until the active console's run has ended.
    bool run_ends(TabId id, std::chrono::seconds bound = std::chrono::seconds(20))
    {
        auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            t.run_until_parked();
            if (const auto* c = console(id); c && !c->running)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    /// A click on the tree's root folder of this name ("tables", "views", "users"), which a new
    /// tab shows closed; false when the tree has no such folder.
    bool click_tree_folder(TabId id, const std::string& name)
    {
        t.run_until_parked();
        const auto rows = db([&](DbWindow& w) { return tree::db_tree_rows(w, id); });
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (tarvo_state::db_tree::row_key(rows[i]) == "~folder/" + name) {
                view->click_on(idn("db_tree_row", i));
                t.run_until_parked();
                return true;
            }
        return false;
    }

    /// The text is drawn in the window's last frame.
    bool shows(std::string_view text)
    {
        t.run_until_parked();
        return view->find_text(text).has_value();
    }

    static Database sqlite(const std::filesystem::path& file, std::string name = "Shop file")
    {
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = std::move(name);
        d.engine = DbEngine::Sqlite;
        d.file = file.string();
        return d;
    }

    static Database postgres(const std::string& port, std::string name = "Shop PG")
    {
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = std::move(name);
        d.engine = DbEngine::Postgres;
        d.host = "127.0.0.1";
        d.port = static_cast<std::uint16_t>(std::stoi(port));
        d.user = "app";
        d.database = "appdb";
        d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
        d.ssl = tarvo_core::model::DbSsl::Require;
        return d;
    }

    /// The MariaDB test server on `port`, without TLS.
    static Database mariadb(const std::string& port, std::string name = "Shop Maria")
    {
        Database d = postgres(port, std::move(name));
        d.engine = DbEngine::Mariadb;
        d.ssl = tarvo_core::model::DbSsl::Disable;
        return d;
    }

    /// The mariadb client's rows for `sql`, tab-separated.
    static std::string mariadb_client(const std::string& port, const std::string& sql)
    {
        const char* pw = std::getenv("TEST_PASSWORD");
        return shell("mariadb --no-defaults -h127.0.0.1 -P" + port + " -uapp -p"
            + quoted(pw ? pw : "") + " --skip-ssl appdb -B -N -e " + quoted(sql));
    }

    static std::string psql(const std::string& port, const std::string& sql)
    {
        const char* pw = std::getenv("TEST_PASSWORD");
        return shell("PGPASSWORD=" + quoted(pw ? pw : "") + " psql "
            + quoted("host=127.0.0.1 port=" + port + " user=app dbname=appdb sslmode=require")
            + " -qAtX -c " + quoted(sql));
    }

    std::filesystem::path file(const std::string& name) { return home / name; }

    std::string read_session_file()
    {
        std::ifstream in(dir.path / "session.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

} // namespace tarvo_ui::view::db_session::testing
