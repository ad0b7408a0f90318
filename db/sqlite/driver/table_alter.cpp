/*
 * Turns a new column list into the drops and column alterations that bring a table's stored
 * columns to it. The list is parsed as a CREATE TABLE statement, the current columns are read
 * under the connection's lock, and the two are compared by name to derive a request for the
 * connection's alter planner. The resulting plan is wrapped so that its statements can be
 * previewed before and after the run, while the run itself is allowed once.
 */
#include "db/sqlite/driver/table_alter.hpp"

#include "db/sqlite/driver/connection.hpp"
#include "db/sqlite/table_rebuild/capture.hpp"
#include "db/sqlite/table_rebuild/expected_source.hpp"
#include "db/sqlite/table_rebuild/syntax/create_table.hpp"

#include <algorithm>

namespace tarvo_db_sqlite::driver {

namespace core = tarvo_db_core::core;
namespace tr = table_rebuild;
using tarvo_base::fail;

namespace {

    core::DbError refuse(std::string text)
    {
        return core::DbError::not_supported(std::move(text));
    }

    class SqliteModelPreparedAlter final : public core::PreparedTableAlter {
    public:
        // statements_ is declared before plan_ and is therefore initialized first, while plan
        // still owns the object; swapping the two members would read through a moved-from pointer.
        explicit SqliteModelPreparedAlter(std::unique_ptr<tr::PreparedTableAlter> plan)
            : statements_(plan->preview().statements)
            , plan_(std::move(plan))
        {
        }
        std::vector<std::string> preview() const override { return statements_; }
        core::DbResult<void> execute(core::Connection&) override
        {
            if (!plan_)
                return fail(
                    refuse("SQLite table alteration plan was already executed; prepare it again"));
            // Giving the pointer away here is what lets the check above refuse a second call.
            auto outcome = tr::execute_prepared(std::move(plan_));
            if (!outcome)
                return fail(std::move(outcome).error());
            return {};
        }

    private:
        std::vector<std::string> statements_;
        std::unique_ptr<tr::PreparedTableAlter> plan_;
    };

    // Stored defaults may lose the outer parentheses a definition writes; those count as equal.
    bool same_default(
        std::optional<std::string> const& now, std::optional<std::string> const& wanted)
    {
        if (!now || !wanted)
            return !now && !wanted;
        std::string text = *wanted;
        while (true) {
            if (text == *now)
                return true;
            // Peels one pair of parentheses at a time off the wanted text: stored 1 against wanted
            // ((1)) goes through (1) and matches at 1. The stored text itself is not peeled.
            auto inner = tr::outer_parenthesized(text);
            if (!inner)
                return false;
            text = *inner;
        }
    }

    tr::DefaultChange default_change(
        std::optional<std::string> const& now, std::optional<std::string> const& wanted)
    {
        if (same_default(now, wanted))
            return tr::KeepDefault {};
        if (!wanted)
            return tr::RemoveDefault {};
        return tr::SetDefault { *wanted };
    }

    core::DbResult<tr::TableAlterRequest> derive_request(std::string const& table,
        std::vector<tr::TableColumnCapture> const& current, tr::syntax::CreateTable const& wanted)
    {
        using tr::syntax::ascii_iequals;
        tr::TableAlterRequest request { table, std::string("main"), {}, {} };
        // Counts the wanted columns matched so far, which is also the index the next match must
        // have. If the table has a, b, c and the list is a, c, then b becomes a drop and c matches
        // at index 1. If the list is c, a, the first column a is found at index 1 instead of 0 and
        // the request is refused.
        std::size_t next_wanted = 0;
        for (auto const& column : current) {
            auto it = std::ranges::find_if(
                wanted.columns, [&](auto const& c) { return ascii_iequals(c.name, column.name); });
            if (it == wanted.columns.end()) {
                request.changes.push_back(tr::DropColumn { column.name });
            } else {
                if (static_cast<std::size_t>(it - wanted.columns.begin()) != next_wanted)
                    return fail(refuse("SQLite table alteration cannot reorder columns"));
                ++next_wanted;
                tr::AlterColumn alter { column.name, std::nullopt,
                    default_change(column.default_sql, it->facts.default_value), std::nullopt };
                // A column declared without a type is compared as empty text, the form in which
                // SQLite reports it.
                if (it->facts.declared_type.value_or("") != column.declared_type)
                    alter.new_type = it->facts.declared_type.value_or("");
                if (it->nullable != column.nullable)
                    alter.nullable = it->nullable;
                if (alter.new_type || alter.nullable
                    || !std::holds_alternative<tr::KeepDefault>(alter.new_default))
                    request.changes.push_back(std::move(alter));
            }
            tr::TableAlterExpectedColumn expected { column.name, column.declared_type,
                tr::ExpectNoDefault {}, column.nullable };
            if (column.default_sql)
                expected.default_value = tr::ExpectDefault { *column.default_sql };
            request.expected_columns.push_back(std::move(expected));
        }
        // Wanted columns that matched nothing show up as a difference here. A rename looks like a
        // drop plus an addition, so it is refused too: a table of a with a list of x matches 0 of
        // 1.
        if (next_wanted != wanted.columns.size())
            return fail(refuse("SQLite table alteration cannot add or rename columns; add them "
                               "with ALTER TABLE ADD COLUMN"));
        if (request.changes.empty())
            return fail(refuse("SQLite table alteration found no change to make"));
        // Expectations only for the selected columns.
        std::erase_if(request.expected_columns, [&](tr::TableAlterExpectedColumn const& e) {
            return std::ranges::none_of(request.changes, [&](tr::TableAlterChange const& c) {
                auto const& name = std::holds_alternative<tr::DropColumn>(c)
                    ? std::get<tr::DropColumn>(c).name
                    : std::get<tr::AlterColumn>(c).name;
                return ascii_iequals(name, e.name);
            });
        });
        return request;
    }

} // namespace

core::DbResult<std::unique_ptr<core::PreparedTableAlter>> SqliteModelAlterPlanner::prepare(
    core::Connection& connection, core::TableAlterRequest const& request)
{
    auto* sqlite = dynamic_cast<SqliteConnection*>(&connection);
    if (sqlite == nullptr)
        return fail(refuse("SQLite table alteration needs an SQLite connection"));
    // The definition is only a column list, so it is wrapped in a statement the parser accepts;
    // the name t is not used afterwards.
    auto wanted = tr::syntax::parse_create_table("CREATE TABLE t (" + request.new_definition + ")");
    if (!wanted)
        return fail(
            refuse("SQLite table alteration cannot read the new column list: " + wanted.error()));
    std::vector<tr::TableColumnCapture> current;
    {
        // The lock ends with this block, before the planner is called; the columns read here
        // travel on in the request's expected_columns.
        auto lock = TRY(lock_checked(sqlite->state()));
        current = TRY(tr::table_columns(lock.db(), request.table));
    }
    // For an unknown table SQLite returns no column rows rather than an error, so an empty list
    // has to be caught here.
    if (current.empty())
        return fail(
            refuse("SQLite table alteration requires catalog SQL for main." + request.table));
    auto derived = TRY(derive_request(request.table, current, *wanted));
    derived.schema = request.schema;
    auto plan = TRY(sqlite->alter_planner().prepare(derived));
    return std::unique_ptr<core::PreparedTableAlter>(
        std::make_unique<SqliteModelPreparedAlter>(std::move(plan)));
}

} // namespace tarvo_db_sqlite::driver
