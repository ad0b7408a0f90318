#pragma once

// The results grid of the program's main view, off screen, for the fetch benchmarks whose
// figure ends when the fetched rows are painted: a database tab (over a small SQLite file)
// with a console whose result is the grid a benchmark fetched, shown at 100,000 rows a page.
// Each frame is painted as the window paints it: into the one image kept from frame to frame,
// where it changed; what the window lets go once a frame is on screen goes outside the timed
// show.

#include "bench/common/view_driver.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-db/ops/grid.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_window.hpp"
#include "ui/frame_image.hpp"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bench_grid {

namespace db = tarvo_ui::view::db_session;

template <class F> decltype(auto) with_db(bench_view::Driver& d, F f)
{
    return d.update([&](tarvo_ui::view::TarvoView& v, ui::Context<tarvo_ui::view::TarvoView>& cx) {
        tarvo_ui::view::ViewDb w(v, *v.window, cx);
        return f(static_cast<db::DbWindow&>(w));
    });
}

/// A console of a connected tab, ready to be given results.
class Stage {
public:
    explicit Stage(bench_view::Driver& d)
        : d_(d)
    {
    }

    /// Opens the tab over `file` and its console; false when the tab did not connect.
    bool open(const std::filesystem::path& file)
    {
        tarvo_core::model::Database saved;
        saved.id = tarvo_core::model::DatabaseId::new_v4();
        saved.name = "Bench grid";
        saved.engine = tarvo_core::model::DbEngine::Sqlite;
        saved.file = file.string();
        d_.update([&](tarvo_ui::view::TarvoView& v, ui::Context<tarvo_ui::view::TarvoView>& cx) {
            (void)tarvo_core::model::insert_database(*v.vault->vault, saved);
            v.reload_vault_data(cx);
        });
        with_db(d_, [&](db::DbWindow& w) { db::open_database_tab(w, saved.id); });
        id_ = with_db(d_, [](db::DbWindow& w) {
            auto ids = w.db_tab_ids();
            return ids.empty() ? db::TabId(0) : ids.back();
        });
        const bool up = d_.until(
            [&] {
                return with_db(d_, [&](db::DbWindow& w) {
                    const db::DbTab* t = w.db_tab(id_);
                    return t && t->status.connected();
                });
            },
            std::chrono::seconds(30));
        if (!up)
            return false;
        with_db(d_, [&](db::DbWindow& w) {
            db::db_new_console(w, id_, std::string("select 1"));
            db::db_set_page_size(w, id_, w.db_tab(id_)->active()->id, 100000);
        });
        d_.settle();
        paint(); // the image starts from the open tab, as the window's did
        return true;
    }

    /// Hands `grid` to the console as its result and runs the view until the frame that
    /// paints it.
    void show(std::shared_ptr<const tarvo_db::Grid> grid)
    {
        with_db(d_, [&](db::DbWindow& w) {
            db::InnerTab* i = w.db_tab(id_)->active();
            i->grid = std::move(grid);
            i->busy = false;
            w.redraw();
        });
        paint();
    }

    /// Takes the result away again (so that the next round's grid is the only one held).
    void clear()
    {
        // What the window lets go once a frame is on screen goes here, outside the timed show.
        d_.window->release_spent_frame();
        with_db(d_, [&](db::DbWindow& w) {
            w.db_tab(id_)->active()->grid.reset();
            w.redraw();
        });
        paint();
        d_.window->release_spent_frame();
    }

private:
    // Runs the view until its frame is drawn and paints it as the window does before putting it
    // on screen (ui::QtWindow::present).
    void paint()
    {
        d_.pump();
        frame_.update(*d_.window);
    }

    bench_view::Driver& d_;
    db::TabId id_ { 0 };
    ui::FrameImage frame_ { ui::RepaintMode::Damage };
};

/// Fetches `request` into a grid and shows it on `stage`: the milliseconds from the request to
/// the frame that paints its rows, or nothing with `failure` set (the fetch's error, or a row
/// count other than `rows`). `grid_bytes`, when given, gets the size of the grid's values.
inline std::optional<double> fetch_to_frame(Stage& stage, tarvo_db_core::core::Connection& c,
    const tarvo_db_core::query::QueryRequest& request, std::size_t rows, std::string& failure,
    std::size_t* grid_bytes = nullptr)
{
    const auto t = bench_view::Clock::now();
    auto fetched = tarvo_db::ops::fetch_grid(c, request);
    if (!fetched) {
        failure = fetched.error().text();
        return std::nullopt;
    }
    if (fetched->first.row_count() != rows) {
        failure = "fetched " + std::to_string(fetched->first.row_count()) + " rows";
        return std::nullopt;
    }
    if (grid_bytes)
        *grid_bytes = fetched->first.values.bytes_used();
    stage.show(std::make_shared<const tarvo_db::Grid>(std::move(fetched->first)));
    return bench_view::ms_since(t);
}

/// Runs `body` with a stage off screen, in a data folder of its own; 1 when the stage did not
/// open.
inline int with_stage(const char* name, const std::function<void(Stage&)>& body)
{
    bench_view::BenchData data(name);
    const auto file = data.dir / "grid.db";
    if (std::system(("sqlite3 '" + file.string() + "' 'create table t(x)'").c_str()) != 0) {
        std::fprintf(stderr, "the SQLite file was not made\n");
        return 1;
    }
    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qargc = 1;
    static char qname[] = "grid_stage";
    static char* qargv[] = { qname, nullptr };
    QGuiApplication qt(qargc, qargv);
    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    tarvo_ui::view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Bench";
    int status = 0;
    bench_view::with_view(false, { 1400, 860 }, name, launch, session, [&](bench_view::Driver& d) {
        bench_view::unlock(d, data.dir, "Bench", bench_view::BENCH_PASSWORD);
        Stage stage(d);
        if (!stage.open(file)) {
            std::fprintf(stderr, "the grid's tab did not connect\n");
            status = 1;
            return;
        }
        body(stage);
    });
    return status;
}

} // namespace bench_grid
