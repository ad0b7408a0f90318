// The Files page's object-storage pane over s3rver, in the real main view: opening the S3
// connection the pane already shows starts it again at its root with a fresh pane (its session
// kept), a listing's arrival leaves the list where the user scrolled it, and a plain click on a
// row of a selection of several selects that row alone while a drag of it keeps them all, and
// a drag of a row outside the selection leaves the selection as it was.

#include "testing/http_server.hpp"
#include "testing/server_env.hpp"

#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "ui/glyphs.hpp"

#include <fmt/format.h>

#include <random>

namespace tarvo_ui::view::db_session::testing {
namespace {

    namespace sftp = view::vault::sftp;

    class S3Pane : public DbTabTest {
    protected:
        /// A bucket of its own on s3rver holding the folder photos/ and `objects` files at its
        /// top level, saved as a connection pinned to that bucket.
        Database make_store(const std::string& port, int objects)
        {
            Database d;
            d.id = tarvo_core::model::DatabaseId::new_v4();
            d.name = "s3rver store";
            d.engine = DbEngine::S3;
            d.aws_auth = tarvo_core::model::AwsAuth::Keys;
            d.access_key_id = "S3RVER";
            d.secret_access_key = "S3RVER";
            d.provider = tarvo_core::model::S3Provider::Minio;
            d.endpoint = "http://127.0.0.1:" + port;
            const std::string bucket = "pane-" + std::to_string(::getpid()) + "-"
                + std::to_string(std::random_device {}() % 100000);
            auto opened = tarvo_db::drivers::connect(d, std::nullopt);
            EXPECT_TRUE(opened) << opened.error();
            if (!opened)
                return d;
            auto* store = opened->connection->object_store_api();
            EXPECT_TRUE(store->create_bucket(bucket, { "us-east-1", {}, false, false, false }));
            EXPECT_TRUE(store->put_object(bucket, "photos/a.jpg", { 'x' }, std::nullopt));
            for (int i = 0; i < objects; ++i)
                EXPECT_TRUE(store->put_object(
                    bucket, fmt::format("file-{:03}.txt", i), { 'x' }, std::nullopt));
            d.bucket = bucket;
            save(d);
            return d;
        }

        template <class F> decltype(auto) files(F&& f)
        {
            return view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                ViewVault w(v, *v.window, cx);
                return f(static_cast<view::vault::VaultWindow&>(w));
            });
        }
        const sftp::S3View* pane()
        {
            return main().vault_views.sftp.s3 ? &*main().vault_views.sftp.s3 : nullptr;
        }
        /// Waits until the pane shows `path` with `entries` entries, no listing in flight.
        bool listed(const std::string& path, std::size_t entries)
        {
            return settle_until([&] {
                const auto* p = pane();
                return p && !p->s.loading && p->s.path == path && p->s.entries.size() == entries;
            });
        }
    };

    TEST_F(S3Pane, OpeningTheShownConnectionAgainStartsAFreshPaneAtItsRoot)
    {
        TORVANE_SERVER_ENV(port, "TEST_S3_PORT");
        const auto store = make_store(port, 2);
        files([&](view::vault::VaultWindow& w) { w.databases().open_s3_in_sftp(store.id); });
        ASSERT_TRUE(listed("", 3)) << (pane() && pane()->s.error ? *pane()->s.error : "");
        const auto session = pane()->s.session;
        // The source card's title, the connection's name, is in the primary text colour; the
        // location in the path field is in the path text colour, the theme's emphasis.
        t.run_until_parked();
        const auto path_field = view->find("s3_path");
        ASSERT_TRUE(path_field);
        std::optional<ui::Hsla> title, location;
        for (const auto& p : view->window().scene().primitives()) {
            auto* text = std::get_if<ui::PaintText>(&p.item);
            if (!text || !text->line.data() || text->line.data()->runs.empty())
                continue;
            if (text->line.text() == "s3rver store")
                title = text->line.data()->runs.front().color;
            else if (path_field->contains(text->origin))
                location = text->line.data()->runs.front().color;
        }
        const auto theme = files([](view::vault::VaultWindow& w) { return w.look().theme; });
        EXPECT_EQ(title, components::col(theme.foreground.primary));
        EXPECT_EQ(location, components::col(theme.foreground.emphasis));

        // Into photos/, its one object selected and the filter typed.
        files([&](view::vault::VaultWindow& w) { sftp::s3_list(w, "photos/"); });
        ASSERT_TRUE(listed("photos/", 1));
        files([&](view::vault::VaultWindow& w) {
            sftp::s3_step(w, false, false);
            w.sftp().sftp_state().s3->s.filter = "a";
        });
        ASSERT_EQ(pane()->s.selection, std::set<std::size_t> { 0 });

        files([&](view::vault::VaultWindow& w) { w.databases().open_s3_in_sftp(store.id); });
        const auto* p = pane();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->s.path, "");
        EXPECT_TRUE(p->s.loading);
        EXPECT_EQ(p->s.generation, 1U) << "the first listing of a fresh pane";
        EXPECT_TRUE(p->s.selection.empty());
        EXPECT_TRUE(p->s.entries.empty());
        EXPECT_EQ(p->s.filter, "");
        EXPECT_EQ(p->s.session, session) << "the transfers keep their pane's tag";
        EXPECT_TRUE(listed("", 3));
    }

    TEST_F(S3Pane, AListingsArrivalLeavesTheListWhereItWasScrolled)
    {
        TORVANE_SERVER_ENV(port, "TEST_S3_PORT");
        const auto store = make_store(port, 80);
        files([&](view::vault::VaultWindow& w) { w.databases().open_s3_in_sftp(store.id); });
        ASSERT_TRUE(listed("", 81)) << (pane() && pane()->s.error ? *pane()->s.error : "");
        t.run_until_parked();
        const auto scroll = pane()->scroll;
        ASSERT_GT(scroll->max_offset().height, 300.F) << "the rows overflow the window";
        scroll->set_offset({ 0, 300 });
        view->update([](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
        t.run_until_parked();
        ASSERT_FLOAT_EQ(scroll->offset().y, 300.F);

        // The same level listed again: its rows replace the old ones where they stand.
        const auto generation = pane()->s.generation;
        files([&](view::vault::VaultWindow& w) { sftp::s3_list(w, ""); });
        ASSERT_TRUE(settle_until(
            [&] { return pane()->s.generation == generation + 1 && !pane()->s.loading; }));
        view->update([](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
        t.run_until_parked();
        EXPECT_EQ(pane()->s.entries.size(), 81U);
        EXPECT_FLOAT_EQ(scroll->offset().y, 300.F);
    }

    TEST_F(S3Pane, APlainClickSelectsOneRowAndADragChangesNoSelection)
    {
        TORVANE_SERVER_ENV(port, "TEST_S3_PORT");
        const auto store = make_store(port, 3);
        files([&](view::vault::VaultWindow& w) { w.databases().open_s3_in_sftp(store.id); });
        ASSERT_TRUE(listed("", 4)) << (pane() && pane()->s.error ? *pane()->s.error : "");
        t.run_until_parked();
        // Entries: photos/ and three files. Rows 1 to 3 selected by a click and a Shift-click.
        ui::Modifiers shift;
        shift.shift = true;
        view->click_on("s3_row#1");
        view->click_on("s3_row#3", ui::MouseButton::Left, shift);
        ASSERT_EQ(pane()->s.selection, (std::set<std::size_t> { 1, 2, 3 }));
        EXPECT_EQ(pane()->s.anchor, 1U);

        // Dragged away, the row carries the whole selection.
        view->simulate_drag("s3_row#2", view->bounds_of("s3_row#0").center());
        t.run_until_parked();
        EXPECT_EQ(pane()->s.selection, (std::set<std::size_t> { 1, 2, 3 }));
        EXPECT_EQ(pane()->s.anchor, 1U);

        t.advance_clock(std::chrono::seconds(1)); // a new click, not the drag's second
        view->click_on("s3_row#2");
        EXPECT_EQ(pane()->s.selection, std::set<std::size_t> { 2 });
        EXPECT_EQ(pane()->s.anchor, 2U) << "the next Shift-click extends from here";
        EXPECT_EQ(pane()->s.cursor, 2U);
        view->click_on("s3_row#3", ui::MouseButton::Left, shift);
        EXPECT_EQ(pane()->s.selection, (std::set<std::size_t> { 2, 3 }));

        // Dragged away, a row outside the selection goes alone: the selection stays as it was.
        t.advance_clock(std::chrono::seconds(1));
        view->simulate_drag("s3_row#0", view->bounds_of("s3_row#1").center());
        t.run_until_parked();
        EXPECT_EQ(pane()->s.selection, (std::set<std::size_t> { 2, 3 }));
        EXPECT_EQ(pane()->s.anchor, 2U);
    }

    // A store whose every answer is an error naming 200,000 characters (a hostile or broken
    // endpoint; s3rver's errors are short, so a small HTTP server of the test plays it): the
    // pane's error line is two lines at most, and the rows' place stays where it was.
    TEST_F(S3Pane, AServersLongErrorStaysWithinTwoLines)
    {
        const std::string message(200'000, 'm');
        torvane_testing::http::Server server([&](const torvane_testing::http::Request&) {
            torvane_testing::http::Response r(403,
                "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>" + message
                    + "</Message></Error>");
            r.headers["content-type"] = "application/xml";
            return r;
        });
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = "hostile store";
        d.engine = DbEngine::S3;
        d.aws_auth = tarvo_core::model::AwsAuth::Keys;
        d.access_key_id = "KEY";
        d.secret_access_key = "SECRET";
        d.provider = tarvo_core::model::S3Provider::Minio;
        d.endpoint = server.url("");
        d.bucket = "b";
        save(d);
        files([&](view::vault::VaultWindow& w) { w.databases().open_s3_in_sftp(d.id); });
        ASSERT_TRUE(settle_until([&] { return pane() && !pane()->s.loading && pane()->s.error; }));
        view->update([](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
        t.run_until_parked();
        ASSERT_GT(pane()->s.error->size(), message.size()) << "the error quotes the server";
        const auto error = view->bounds_of("s3_error");
        EXPECT_GT(error.size.height, 0);
        // Two lines of 12.5 px text, its padding of 12 all round, on no box of its own.
        EXPECT_NEAR(error.size.height, 2 * 12.5F * 1.3F + 24, 1.0F);
        for (const auto& p : view->window().scene().primitives()) {
            if (auto* q = std::get_if<ui::PaintQuad>(&p.item); q && q->bounds == error) {
                EXPECT_FALSE(q->background) << "the error line has no fill";
            }
        }
        const auto pane_box = view->bounds_of("s3_pane");
        EXPECT_LT(error.origin.y + error.size.height, pane_box.origin.y + pane_box.size.height / 2);

        // Closing the pane gives the right-hand side back to the browser's own pane, as it was.
        files([&](view::vault::VaultWindow& w) { sftp::s3_close(w); });
        t.run_until_parked();
        EXPECT_FALSE(pane());
        EXPECT_FALSE(main().vault_views.sftp.pane(sftp::Side::Right).s.picker_open);
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
