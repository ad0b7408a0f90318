// A DynamoDB table browse in the main view, against dynalite behind the SigV4-checking test
// front: the service orders items by the table's sort key only, so only that column's header
// offers a sort; the others offer none and say why, in their tooltip and their menu. The sort
// key's sort is the service's order within one partition, both ways. A page whose answer stalls
// (dynalite behind a relay that stops passing it) is cancelled from the toolbar, its request
// closed.

#include "testing/env_guard.hpp"
#include "testing/server_env.hpp"
#include "testing/tcp_peers.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    using namespace std::chrono_literals;

    // A request straight to dynalite, past the front (dynalite checks no signature).
    std::string dynalite(const std::string& target, const std::string& body)
    {
        const char* raw = std::getenv("TEST_DYNAMODB_RAW_PORT");
        return shell("printf %s " + quoted(body) + " | curl -s http://127.0.0.1:" + raw
            + "/ -H 'X-Amz-Date: 20240101T000000Z' -H 'Authorization: AWS4-HMAC-SHA256 "
              "Credential=TEST/20240101/us-east-1/dynamodb/aws4_request, SignedHeaders=host, "
              "Signature=00' -H 'Content-Type: application/x-amz-json-1.0' -H 'X-Amz-Target: "
              "DynamoDB_20120810."
            + target + "' --data-binary @-");
    }

    class DynamoSort : public DbTabTest {
    protected:
        const InnerTab* page()
        {
            const auto* i = tab(id_)->active();
            return i && i->kind.table() && !i->busy ? i : nullptr;
        }
        /// The grid's position of a column, as its header ids number it.
        std::size_t column(const std::string& name)
        {
            const auto& columns = page()->grid->columns;
            for (std::size_t c = 0; c < columns.size(); ++c)
                if (columns[c].name == name)
                    return c;
            ADD_FAILURE() << "no column " << name;
            return 0;
        }
        std::vector<std::string> sort_keys()
        {
            std::vector<std::string> out;
            const auto& g = *page()->grid;
            for (std::size_t r = 0; r < g.row_count(); ++r)
                out.push_back(g.cell(r, column("sk")).text);
            return out;
        }
        /// Types the filter and presses Enter; waits for the page it reads.
        void filter(const std::string& text)
        {
            db([&](DbWindow& w) {
                auto* browse = w.db_tab(id_)->active()->kind.table();
                components::set_input_text(w.app(), browse->filter_input, text);
                db_apply_fields(w, id_, *w.db_tab(id_)->active_inner);
            });
            ASSERT_TRUE(settle_until([&] { return page() != nullptr; }));
        }
        /// Clicks a header and waits for the page it reads.
        void click_header(std::size_t c)
        {
            view->click_on(idn("db_head", c));
            ASSERT_TRUE(settle_until([&] { return page() != nullptr; }));
        }
        /// Makes the table (partition key pk, sort key sk, items put in neither order) in
        /// dynalite and opens it in a tab; waits for its first page.
        void open_table(const std::string& table)
        {
            TORVANE_SERVER_ENV(port, "TEST_DYNAMODB_PORT");
            TORVANE_SERVER_ENV(raw, "TEST_DYNAMODB_RAW_PORT"); // dynalite() goes there
            TORVANE_SERVER_ENV(key, "TEST_DYNAMODB_ACCESS_KEY");
            TORVANE_SERVER_ENV(secret, "TEST_DYNAMODB_SECRET_KEY");
            aws.set("AWS_ACCESS_KEY_ID", key.c_str());
            aws.set("AWS_SECRET_ACCESS_KEY", secret.c_str());
            dynalite("DeleteTable", R"({"TableName":")" + table + R"("})");
            ASSERT_TRUE(settle_until([&] {
                return dynalite("DescribeTable", R"({"TableName":")" + table + R"("})")
                           .find("ResourceNotFoundException")
                    != std::string::npos;
            }));
            dynalite("CreateTable",
                R"({"TableName":")" + table
                    + R"(","AttributeDefinitions":[{"AttributeName":"pk","AttributeType":"S"},)"
                      R"({"AttributeName":"sk","AttributeType":"N"}],"KeySchema":[)"
                      R"({"AttributeName":"pk","KeyType":"HASH"},{"AttributeName":"sk","KeyType":"RANGE"}],)"
                      R"("BillingMode":"PAY_PER_REQUEST"})");
            ASSERT_TRUE(settle_until([&] {
                return dynalite("DescribeTable", R"({"TableName":")" + table + R"("})")
                           .find("\"ACTIVE\"")
                    != std::string::npos;
            }));
            // Put in an order that is neither of the sorts.
            for (const int sk : { 3, 1, 5, 2, 4 })
                dynalite("PutItem",
                    R"({"TableName":")" + table + R"(","Item":{"pk":{"S":"a"},"sk":{"N":")"
                        + std::to_string(sk) + R"("},"note":{"S":"n)" + std::to_string(sk)
                        + R"("}}})");
            dynalite("PutItem",
                R"({"TableName":")" + table
                    + R"(","Item":{"pk":{"S":"b"},"sk":{"N":"9"},"note":{"S":"other"}}})");

            Database d;
            d.id = tarvo_core::model::DatabaseId::new_v4();
            d.name = "Orders Dynamo";
            d.engine = DbEngine::Dynamo;
            d.region = "us-east-1";
            d.endpoint = "http://127.0.0.1:" + port;
            d.aws_auth = tarvo_core::model::AwsAuth::Keys;
            d.access_key_id = key;
            d.secret_access_key = secret;
            save(d);
            id_ = open(d);
            ASSERT_TRUE(connected(id_)) << tab(id_)->status.failed()->text;
            ASSERT_TRUE(settle_until([&] {
                for (const auto& o : tab(id_)->objects)
                    if (o.name == table)
                        return true;
                return false;
            }));
            db([&](DbWindow& w) {
                for (const auto& o : w.db_tab(id_)->objects)
                    if (o.name == table)
                        db_open_object(w, id_, o);
            });
            ASSERT_TRUE(settle_until([&] { return page() && page()->grid; }));
        }
        torvane_testing::EnvGuard aws;
        TabId id_ = 0;
    };

    TEST_F(DynamoSort, OnlyTheSortKeyOffersASortAndTheOthersSayWhy)
    {
        open_table("dbtab_sort_offer");
        if (HasFatalFailure() || IsSkipped())
            return;
        const std::string table = "dbtab_sort_offer";
        const std::size_t pk = column("pk"), sk = column("sk"), note = column("note");

        // The sort key's header offers the sort; the partition key's and an attribute's do not.
        EXPECT_TRUE(shows("note"));
        EXPECT_TRUE(view->find(idn("db_head_sort", sk)));
        EXPECT_FALSE(view->find(idn("db_head_sort", pk)));
        EXPECT_FALSE(view->find(idn("db_head_sort", note)));
        // A click on such a header orders nothing.
        view->click_on(idn("db_head", note));
        t.run_until_parked();
        EXPECT_TRUE(page()->kind.table()->order_text.empty());
        // The tooltip and the menu say why.
        const auto head = view->bounds_of(idn("db_head", note));
        EXPECT_FALSE(shows("DynamoDB sorts items by the sort key sk only"));
        view->mouse_move(head.center());
        t.advance_clock(600ms);
        EXPECT_TRUE(shows("DynamoDB sorts items by the sort key sk only"));
        view->mouse_move({ 5, 5 });
        t.advance_clock(100ms);
        view->click_on(idn("db_head_menu", note));
        EXPECT_TRUE(shows("Copy column name"));
        EXPECT_TRUE(view->find(idn("db_menu_no_sort", note)));
        EXPECT_TRUE(shows("DynamoDB sorts items by the sort key sk only"));
        EXPECT_FALSE(shows("Sort ascending"));
        view->save_png(output_dir() / "db_dynamo_sort_menu.png");
        view->simulate_keystrokes("escape");
        db([&](DbWindow& w) {
            w.db_tab(id_)->active()->grid_menu = GridMenu::None;
            w.redraw();
        });
        // The sort key's menu offers the sort.
        view->click_on(idn("db_head_menu", sk));
        EXPECT_TRUE(shows("Sort ascending"));
        EXPECT_FALSE(view->find(idn("db_menu_no_sort", sk)));
        db([&](DbWindow& w) {
            w.db_tab(id_)->active()->grid_menu = GridMenu::None;
            w.redraw();
        });

        // Within one partition the service orders by the sort key, both ways, the arrow with it.
        filter(R"({"pk":"a"})");
        click_header(sk);
        ASSERT_FALSE(page()->error) << *page()->error;
        EXPECT_EQ(page()->kind.table()->order_text, "sk");
        EXPECT_EQ(sort_keys(), (std::vector<std::string> { "1", "2", "3", "4", "5" }));
        click_header(sk);
        ASSERT_FALSE(page()->error) << *page()->error;
        EXPECT_EQ(page()->kind.table()->order_text, "sk desc");
        EXPECT_EQ(sort_keys(), (std::vector<std::string> { "5", "4", "3", "2", "1" }));
        view->save_png(output_dir() / "db_dynamo_sorted.png");
        // Across partitions the service has no order: the page says so, with no rows under it.
        filter("");
        ASSERT_TRUE(page()->error);
        EXPECT_NE(page()->error->find("within one partition only: filter on pk with one value"),
            std::string::npos)
            << *page()->error;
        EXPECT_FALSE(page()->grid);
        dynalite("DeleteTable", R"({"TableName":")" + table + R"("})");
    }

    // The Structure panel sorts as the headers do: a click on the sort key's row orders the
    // browse by it, one on another column's row asks nothing of the service and says why; Enter
    // on such a row says why too.
    TEST_F(DynamoSort, TheStructurePanelOffersTheHeadersSortsOnly)
    {
        db([](DbWindow& w) { w.side_panel() = true; });
        open_table("dbtab_sort_structure");
        if (HasFatalFailure() || IsSkipped())
            return;
        const std::string why = "DynamoDB sorts items by the sort key sk only";
        ASSERT_TRUE(settle_until([&] {
            const auto* browse = page() ? page()->kind.table() : nullptr;
            return browse && tab(id_)->detail_cache.contains(tab(id_)->key_of(browse->object));
        }));
        t.run_until_parked();
        // The rows' places among the table's columns, as the panel numbers them.
        const auto& detail
            = *tab(id_)->detail_cache.at(tab(id_)->key_of(page()->kind.table()->object));
        auto row = [&](const std::string& name) {
            for (std::size_t i = 0; i < detail.columns.size(); ++i)
                if (detail.columns[i].name == name)
                    return i;
            ADD_FAILURE() << "no structure row " << name;
            return std::size_t(0);
        };
        const std::size_t pk = row("pk"), sk = row("sk");
        EXPECT_TRUE(shows("Click a column to sort the grid by it."));

        // Every column but the sort key: the partition key and the attributes.
        std::vector<std::size_t> refused_rows;
        for (std::size_t i = 0; i < detail.columns.size(); ++i)
            if (i != sk)
                refused_rows.push_back(i);
        ASSERT_FALSE(refused_rows.empty());
        for (const std::size_t refused : refused_rows) {
            SCOPED_TRACE(detail.columns[refused].name);
            db([&](DbWindow& w) { w.db_tab(id_)->toast.reset(); });
            view->click_on(idn("db_structure_column", refused));
            t.run_until_parked();
            EXPECT_TRUE(page()->kind.table()->order_text.empty());
            EXPECT_FALSE(page()->error);
            ASSERT_TRUE(tab(id_)->toast);
            EXPECT_EQ(tab(id_)->toast->text, why);
        }
        view->save_png(output_dir() / "db_dynamo_structure_sort.png");

        // The keys reach the partition key's row; Enter there orders nothing and says why.
        db([&](DbWindow& w) {
            for (std::size_t k = 0; k <= pk; ++k)
                (void)db_structure_key(w, id_, "down");
            (void)db_structure_key(w, id_, "enter");
        });
        t.run_until_parked();
        EXPECT_TRUE(page()->kind.table()->order_text.empty());
        ASSERT_TRUE(tab(id_)->toast);
        EXPECT_EQ(tab(id_)->toast->text, why);

        // Within one partition the sort key's row orders the browse.
        filter(R"({"pk":"a"})");
        view->click_on(idn("db_structure_column", sk));
        ASSERT_TRUE(settle_until([&] { return page() != nullptr; }));
        ASSERT_FALSE(page()->error) << *page()->error;
        EXPECT_EQ(page()->kind.table()->order_text, "sk");
        EXPECT_EQ(sort_keys(), (std::vector<std::string> { "1", "2", "3", "4", "5" }));
        dynalite("DeleteTable", R"({"TableName":"dbtab_sort_structure"})");
    }

    TEST_F(DynamoSort, CancelClosesTheRequestOfAPageWhoseAnswerStalls)
    {
        TORVANE_SERVER_ENV(port, "TEST_DYNAMODB_PORT");
        TORVANE_SERVER_ENV(raw, "TEST_DYNAMODB_RAW_PORT"); // dynalite() goes there
        TORVANE_SERVER_ENV(key, "TEST_DYNAMODB_ACCESS_KEY");
        TORVANE_SERVER_ENV(secret, "TEST_DYNAMODB_SECRET_KEY");
        aws.set("AWS_ACCESS_KEY_ID", key.c_str());
        aws.set("AWS_SECRET_ACCESS_KEY", secret.c_str());
        const std::string table = "dbtab_stalled_page";
        dynalite("DeleteTable", R"({"TableName":")" + table + R"("})");
        ASSERT_TRUE(settle_until([&] {
            return dynalite("DescribeTable", R"({"TableName":")" + table + R"("})")
                       .find("ResourceNotFoundException")
                != std::string::npos;
        }));
        dynalite("CreateTable",
            R"({"TableName":")" + table
                + R"(","AttributeDefinitions":[{"AttributeName":"pk","AttributeType":"S"}],)"
                  R"("KeySchema":[{"AttributeName":"pk","KeyType":"HASH"}],)"
                  R"("BillingMode":"PAY_PER_REQUEST"})");
        ASSERT_TRUE(settle_until([&] {
            return dynalite("DescribeTable", R"({"TableName":")" + table + R"("})")
                       .find("\"ACTIVE\"")
                != std::string::npos;
        }));
        // A page of these is far longer than what the relay lets through on one connection; the
        // tables' list and descriptions, on connections of their own, far shorter (a stall
        // counted over all connections could catch the table's description read beside the
        // page instead, and the page would then wait behind it with no socket of its own).
        for (int i = 0; i < 60; ++i)
            dynalite("PutItem",
                R"({"TableName":")" + table + R"(","Item":{"pk":{"S":"k)" + std::to_string(i)
                    + R"("},"note":{"S":")" + std::string(2000, 'n') + R"("}}})");
        torvane_testing::StallingRelay relay(
            static_cast<std::uint16_t>(std::stoi(port)), ~0ull, 30u << 10, true);

        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = "Stalled Dynamo";
        d.engine = DbEngine::Dynamo;
        d.region = "us-east-1";
        d.endpoint = "http://127.0.0.1:" + std::to_string(relay.port());
        d.aws_auth = tarvo_core::model::AwsAuth::Keys;
        d.access_key_id = key;
        d.secret_access_key = secret;
        save(d);
        id_ = open(d);
        ASSERT_TRUE(connected(id_)) << tab(id_)->status.failed()->text;
        ASSERT_TRUE(settle_until([&] {
            for (const auto& o : tab(id_)->objects)
                if (o.name == table)
                    return true;
            return false;
        }));
        db([&](DbWindow& w) {
            for (const auto& o : w.db_tab(id_)->objects)
                if (o.name == table)
                    db_open_object(w, id_, o);
        });
        ASSERT_TRUE(settle_until([&] { return relay.stalled(); }));
        ASSERT_TRUE(settle_until([&] { return tab(id_)->active()->busy; }));
        std::this_thread::sleep_for(300ms);
        const int closed = relay.closed_by_client();
        const auto pressed = std::chrono::steady_clock::now();
        view->click_on(idn("db_cancel", id_));
        ASSERT_TRUE(settle_until([&] { return page() != nullptr; }, 5s));
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, 3s);
        EXPECT_TRUE(settle_until([&] { return relay.closed_by_client() > closed; }, 2s))
            << "the stalled request's connection stays open";
        EXPECT_TRUE(page()->page_cancelled);
        EXPECT_FALSE(page()->error) << *page()->error;
        EXPECT_FALSE(tab(id_)->connection_lost);
        EXPECT_TRUE(shows(tarvo_state::db_tab::PAGE_CANCELLED));
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
