// The Look panel of a database tab over a SQLite file, clicked in the main view: grid choices
// are saved to the session file at once and recolour every console; a colour chip rewrites the
// saved connection in the vault, the session bar and a connection form open on that record, and
// a failed vault write is shown in the status bar with the chips left as stored.

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "widget-kit/kit/text_input/highlight.hpp"

#include <fmt/format.h>

#include <array>

namespace tarvo_ui::view::db_session::testing {
namespace {

    using tarvo_core::model::ConnColor;
    using tarvo_state::databases::GridTheme;

    class LookPanel : public DbTabTest {
    protected:
        void SetUp() override
        {
            DbTabTest::SetUp();
            path = file("look.db");
            shell("sqlite3 " + quoted(path.string()) + " "
                + quoted("create table users (id integer primary key, name text);"));
            saved = sqlite(path);
            save(saved);
            id = open(saved);
            ASSERT_TRUE(connected(id));
            db([&](DbWindow& w) {
                w.db_tab(id)->side_panel = 3;
                w.redraw();
            });
            t.run_until_parked();
        }
        ConnColor stored_colour(const tarvo_core::model::DatabaseId& of)
        {
            auto all = tarvo_core::model::databases(*vault->vault);
            for (const auto& d : all.value())
                if (d.id == of)
                    return d.color;
            ADD_FAILURE() << "no record";
            return ConnColor::None;
        }
        std::optional<std::string> status_error()
        {
            return view->update(
                [](TarvoView& v, ui::Context<TarvoView>&) { return v.vault_views.error; });
        }
        std::filesystem::path path;
        Database saved;
        TabId id = 0;
    };

    TEST_F(LookPanel, GridChoicesAreSavedAtOnceAndRecolourEveryConsole)
    {
        db([&](DbWindow& w) { db_new_console(w, id, std::string("select 1")); });
        db([&](DbWindow& w) { db_new_console(w, id, std::string("select 2")); });
        t.run_until_parked();
        // The colour of the first keyword of each console, from its installed highlighting.
        auto keywords = [&] {
            std::vector<std::optional<ui::Hsla>> out;
            for (const auto& inner : tab(id)->inner_tabs)
                if (const auto* c = inner.kind.console()) {
                    const auto& in = c->editor.read(t.app());
                    auto [list, pending] = in.highlight_state.provider->highlights(0, 6);
                    out.push_back(list->empty()
                            ? std::nullopt
                            : std::optional(list->front().second.color.value()));
                }
            return out;
        };
        db([&](DbWindow& w) {
            w.db_tab(id)->side_panel = 3;
            w.redraw();
        });
        ASSERT_TRUE(shows("GRID THEME"));
        EXPECT_TRUE(shows("Only Shop file"));
        const auto dark = ui::to_hsla(theme::hex("#e0a05c"));
        const auto light = ui::to_hsla(theme::hex("#b35c00"));
        ASSERT_EQ(keywords(), (std::vector<std::optional<ui::Hsla>> { dark, dark }));

        view->click_on("db_look_theme#3");
        EXPECT_EQ(db([](DbWindow& w) { return w.session().grid_look.theme; }), GridTheme::Paper);
        EXPECT_NE(read_session_file().find("\"theme\": \"paper\""), std::string::npos);
        EXPECT_EQ(keywords(), (std::vector<std::optional<ui::Hsla>> { light, light }));
        view->save_png(output_dir() / "db_look_paper.png");

        // Each control writes its field and the file follows at once.
        const std::vector<std::pair<const char*, const char*>> clicks {
            { "db_look_null/segment#2", "\"null_as\": \"\u2205\"" },
            { "db_look_density/segment#0", "\"density\": \"compact\"" },
            { "db_look_zebra", "\"zebra\": true" },
            { "db_look_types", "\"types\": false" },
            { "db_look_zebra", "\"zebra\": false" },
        };
        for (const auto& [element, saved_as] : clicks) {
            view->click_on(element);
            t.run_until_parked();
            EXPECT_NE(read_session_file().find(saved_as), std::string::npos) << element;
        }
        const auto look = db([](DbWindow& w) { return w.session().grid_look; });
        EXPECT_EQ(look.null_as, tarvo_state::databases::NullDisplay::EmptySet);
        EXPECT_EQ(look.density, tarvo_state::databases::Density::Compact);
        EXPECT_FALSE(look.zebra);
        EXPECT_FALSE(look.types);

        // Any other theme gives the consoles the dark colours again.
        view->click_on("db_look_theme#2");
        EXPECT_EQ(keywords(), (std::vector<std::optional<ui::Hsla>> { dark, dark }));
    }

    TEST_F(LookPanel, AColourChipRewritesTheRecordTheSessionBarAndAFormOpenOnIt)
    {
        Database second = sqlite(file("other.db"), "Other file");
        save(second);
        ASSERT_TRUE(shows("CONNECTION COLOR"));
        // The three chips of a row are equally wide, whatever their names.
        for (const auto& row : { std::array { 0, 1, 2 }, std::array { 3, 4, 5 } }) {
            std::vector<float> widths;
            for (int n : row)
                widths.push_back(view->bounds_of(fmt::format("db_look_colour#{}", n)).size.width);
            EXPECT_GT(widths[0], 0.f);
            EXPECT_FLOAT_EQ(widths[1], widths[0]);
            EXPECT_FLOAT_EQ(widths[2], widths[0]);
        }
        // A connection form open on another record is left alone.
        auto open_form = [&](const Database& on) {
            view->update([&](TarvoView& v, ui::Context<TarvoView>&) {
                v.vault_views.databases.selected = on.id;
                v.vault_views.databases.draft = on;
            });
        };
        auto form_colour = [&] {
            return view->update([](TarvoView& v, ui::Context<TarvoView>&) {
                return v.vault_views.databases.draft->color;
            });
        };
        open_form(second);
        view->click_on("db_look_colour#1");
        t.run_until_parked();
        EXPECT_EQ(stored_colour(saved.id), ConnColor::Production);
        EXPECT_EQ(stored_colour(second.id), ConnColor::None);
        EXPECT_EQ(form_colour(), ConnColor::None);
        EXPECT_TRUE(shows("PRODUCTION"));
        view->save_png(output_dir() / "db_look_production.png");

        open_form(saved);
        view->click_on("db_look_colour#4");
        t.run_until_parked();
        EXPECT_EQ(stored_colour(saved.id), ConnColor::Testing);
        EXPECT_EQ(form_colour(), ConnColor::Testing);
        EXPECT_TRUE(shows("TESTING"));

        // The record leaves the vault behind the window's copy: the chip of the colour it has
        // writes nothing, any other fails, and the error is the status line while the chips
        // stay as stored.
        ASSERT_TRUE(tarvo_core::model::delete_database(*vault->vault, saved.id));
        view->click_on("db_look_colour#4");
        t.run_until_parked();
        EXPECT_EQ(status_error(), std::nullopt);
        view->click_on("db_look_colour#2");
        t.run_until_parked();
        const auto error = status_error();
        ASSERT_TRUE(error.has_value());
        EXPECT_FALSE(error->empty());
        EXPECT_TRUE(shows(*error));
        EXPECT_EQ(saved_connection(db([](DbWindow& w) { return w.vault_data(); }), saved.id)->color,
            ConnColor::Testing);
        EXPECT_TRUE(shows("TESTING"));
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
