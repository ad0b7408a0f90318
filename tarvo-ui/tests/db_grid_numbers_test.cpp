// The results grid's row-number column on the headless harness, over a real SQLite table of
// 1,000,005 rows: the Last page numbers its rows 1,000,001 to 1,000,005, and each number is
// drawn whole inside its column, the header's corner and the first column beside it; the first
// page's short numbers keep the column at its least width.

#include "tarvo-ui/tests/db_tab_fixture.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    class GridNumbers : public DbTabTest {
    protected:
        void SetUp() override
        {
            DbTabTest::SetUp();
            const auto path = file("big.db");
            shell("sqlite3 " + quoted(path.string()) + " "
                + quoted("create table big(v text); with recursive n(i) as (select 1 union all "
                         "select i + 1 from n where i < 1000005) insert into big select 'r' "
                         "from n;"));
            const auto saved = sqlite(path);
            save(saved);
            id = open(saved);
            ASSERT_TRUE(connected(id));
            ASSERT_TRUE(settle_until([&] {
                const InnerTab* i = tab(id)->active();
                return i && i->kind.table() && i->grid && !i->busy && i->grid->total;
            }));
            inner = tab(id)->active()->id;
        }

        // The number's text and its cell in the last frame; the text lies within the cell.
        void expect_whole(std::size_t row, const std::string& number)
        {
            const auto text = view->find_text(number);
            ASSERT_TRUE(text) << number;
            const auto cell = view->bounds_of(idn("db_rownum", row));
            EXPECT_GE(text->origin.x, cell.origin.x) << number;
            EXPECT_LE(text->origin.x + text->size.width, cell.origin.x + cell.size.width) << number;
            // The header's corner is as wide, and the first column starts past it.
            const auto head = view->bounds_of(idn("db_head", 0));
            EXPECT_GE(head.origin.x, cell.origin.x + cell.size.width - 0.5F) << number;
        }

        TabId id = 0;
        InnerId inner = 0;
    };

    TEST_F(GridNumbers, TheLastPageOfAMillionRowsShowsItsNumbersWhole)
    {
        EXPECT_FLOAT_EQ(view->bounds_of(idn("db_rownum", 0)).size.width, 52);

        view->click_on(idn("db_page_last", inner));
        ASSERT_TRUE(settle_until([&] {
            const InnerTab* i = tab(id)->active();
            return i && !i->busy && i->grid && i->grid->row_count() == 5;
        }));
        ASSERT_TRUE(shows("1,000,001\u20131,000,005"));
        for (std::size_t r = 0; r < 5; ++r)
            expect_whole(r, std::to_string(1000001 + r));
        EXPECT_GT(view->bounds_of(idn("db_rownum", 0)).size.width, 52);
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
