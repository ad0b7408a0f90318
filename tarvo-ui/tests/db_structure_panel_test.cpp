// The Structure panel of a table browse in the main view: every section keeps its header with
// its count, also with nothing in it and on an engine without keys (a Redis key space); index
// rows carry the index glyph; the badges are 16 high, bordered in their colour at half alpha; a
// key space offers no sort and says why.
// A SQLite file made with the sqlite3 program, and the Redis test server.

#include "testing/server_env.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    class StructurePanel : public DbTabTest {
    protected:
        /// Opens the object and waits for its page and its structure.
        void open_object(TabId id, tarvo_db::ObjectSummary object)
        {
            db([&](DbWindow& w) { db_open_object(w, id, object); });
            ASSERT_TRUE(settle_until([&] {
                const InnerTab* i = tab(id)->active();
                return i && i->kind.table() && i->grid && !i->busy
                    && tab(id)->detail_cache.contains(tab(id)->key_of(i->kind.table()->object));
            }));
            t.run_until_parked();
        }
        /// The lines of text drawn inside the bounds, in drawing order, with where each starts.
        std::vector<std::pair<std::string, ui::Point>> drawn_in(ui::Bounds b)
        {
            std::vector<std::pair<std::string, ui::Point>> out;
            for (const auto& p : view->window().scene().primitives()) {
                if (auto* text = std::get_if<ui::PaintText>(&p.item);
                    text && b.contains(text->origin))
                    out.emplace_back(text->line.text(), text->origin);
                if (auto* wrapped = std::get_if<ui::PaintWrapped>(&p.item);
                    wrapped && b.contains(wrapped->origin))
                    for (const auto& row : wrapped->text.rows())
                        out.emplace_back(row.line.text(), wrapped->origin);
            }
            return out;
        }
        std::vector<std::string> texts_in(ui::Bounds b)
        {
            std::vector<std::string> out;
            for (auto& [text, at] : drawn_in(b))
                out.push_back(std::move(text));
            return out;
        }
        /// The header of section n: its label and its count.
        std::vector<std::string> header(std::size_t n)
        {
            const auto b = view->find(idn("db_structure_group", n));
            return b ? texts_in(*b) : std::vector<std::string> {};
        }
    };

    TEST_F(StructurePanel, SectionsIndexGlyphsAndBadgesOfATable)
    {
        const auto path = file("pets.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table owners (id integer primary key, name text);"
                     "create table pets (id integer primary key, tag text unique,"
                     " owner_id integer references owners(id), name text);"
                     "create index pets_by_name on pets(name);"
                     "insert into owners values (1, 'ann'); insert into pets values (1, 't', 1, "
                     "'rex');"));
        const auto d = sqlite(path, "Pets file");
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->object("pets") != nullptr; }));
        open_object(id, *tab(id)->object("pets"));
        const auto& detail
            = *tab(id)->detail_cache.at(tab(id)->key_of(tab(id)->active()->kind.table()->object));
        EXPECT_EQ(header(0), (std::vector<std::string> { "COLUMNS", "4" }));
        // The table's count as "{} rows", whatever the number.
        EXPECT_TRUE(shows("1 rows"));
        EXPECT_EQ(
            header(1), (std::vector<std::string> { "KEYS", std::to_string(detail.keys.size()) }));
        EXPECT_EQ(header(2),
            (std::vector<std::string> { "INDEXES", std::to_string(detail.indexes.size()) }));

        // An index row: the glyph, its name, its columns.
        ASSERT_FALSE(detail.indexes.empty());
        std::size_t by_name = detail.indexes.size();
        for (std::size_t i = 0; i < detail.indexes.size(); ++i)
            if (detail.indexes[i].name == "pets_by_name")
                by_name = i;
        ASSERT_LT(by_name, detail.indexes.size());
        const auto row = view->find(idn("db_structure_index", by_name));
        ASSERT_TRUE(row);
        EXPECT_EQ(texts_in(*row), (std::vector<std::string> { "i", "pets_by_name", "(name)" }));

        // The PK badge: 16 high, its border the warning colour at half alpha.
        const auto& theme = main().theme;
        const auto warning = components::col(theme.status.warning.foreground);
        const auto id_row = view->find(idn("db_structure_column", 0));
        ASSERT_TRUE(id_row);
        std::optional<ui::Point> pk_at;
        for (const auto& [text, at] : drawn_in(*id_row))
            if (text == "PK")
                pk_at = at;
        ASSERT_TRUE(pk_at);
        const ui::PaintQuad* badge = nullptr;
        for (const auto& p : view->window().scene().primitives())
            if (auto* q = std::get_if<ui::PaintQuad>(&p.item); q && q->border_widths.top == 1
                && q->bounds.contains(*pk_at) && q->bounds.size.height < 20)
                badge = q;
        ASSERT_TRUE(badge);
        EXPECT_FLOAT_EQ(badge->bounds.size.height, 16);
        EXPECT_EQ(badge->border_color, warning.alpha(warning.a * 0.5F));
        view->save_png(output_dir() / "db_structure_panel.png");
    }

    TEST_F(StructurePanel, AKeySpaceShowsItsEmptyKeysAndIndexesHeaders)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = "Cache";
        d.engine = DbEngine::Redis;
        d.host = "127.0.0.1";
        d.port = static_cast<std::uint16_t>(std::stoi(port));
        d.database = "0";
        d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
        d.ssl = tarvo_core::model::DbSsl::Disable;
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] { return !tab(id)->objects.empty(); }));
        open_object(id, tab(id)->objects.front());
        EXPECT_EQ(header(0).front(), "COLUMNS");
        EXPECT_EQ(header(1), (std::vector<std::string> { "KEYS", "0" }));
        EXPECT_EQ(header(2), (std::vector<std::string> { "INDEXES", "0" }));
        EXPECT_FALSE(view->find(idn("db_structure_key", 0)));
        EXPECT_FALSE(view->find(idn("db_structure_index", 0)));
        // Keys come in the server's scan order: a click on a column asks the browse nothing
        // and says why.
        const std::string why
            = "Keys come in the order the server scans them: they can't be sorted";
        EXPECT_TRUE(shows("Click a column to sort the grid by it."));
        EXPECT_FALSE(shows(why));
        view->click_on(idn("db_structure_column", 0));
        t.run_until_parked();
        EXPECT_TRUE(tab(id)->active()->kind.table()->order_text.empty());
        EXPECT_FALSE(tab(id)->active()->error);
        EXPECT_TRUE(shows(why));
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
