// Values with line breaks, tabs and hidden characters in the results grid, over a real SQLite
// table: a cell hands its value to the text system with its line breaks and controls, which
// draws them as marks, so that "user:1\r\n" is not shown as "user:1" (nor as "user:1  "); a
// tab stays a tab.

#include "tarvo-ui/tests/db_tab_fixture.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    class GridText : public DbTabTest { };

    TEST_F(GridText, ACellKeepsItsLineBreaksAndControlsForTheTextSystemToMark)
    {
        const auto path = file("keys.db");
        shell("sqlite3 " + quoted(path.string()) + " "
            + quoted("create table k(v text); insert into k values ('user:1' || char(13, 10)), "
                     "('user:1  '), ('a' || char(9) || 'b'), ('x' || char(8238) || 'y');"));
        const auto saved = sqlite(path);
        save(saved);
        const TabId id = open(saved);
        ASSERT_TRUE(connected(id));
        ASSERT_TRUE(settle_until([&] {
            const InnerTab* i = tab(id)->active();
            return i && i->kind.table() && i->grid && !i->busy && i->grid->row_count() == 4;
        }));
        EXPECT_TRUE(shows("user:1\r\n"));
        EXPECT_TRUE(shows("user:1  "));
        EXPECT_TRUE(shows("a\tb"));
        EXPECT_FALSE(shows("a b"));
        EXPECT_TRUE(shows("x\u202Ey"));
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
