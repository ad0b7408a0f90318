// The table views of a ClickHouse connection: profile, sampled profile, partitions and the
// read estimate, from system.columns, system.tables, system.parts and the server's estimator.

#include "db/clickhouse/driver/connection.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace tarvo_db_clickhouse::driver::connection {

namespace data = tarvo_db_core::data;
using core::DbError;

namespace {

    // Database argument for the catalog queries on system tables below. Queries that read the
    // user's own table pass that table's database instead.
    const std::optional<std::string> system_db = std::string("system");

    using tarvo_base::text::trim_ascii;

    // Strict parse of an unsigned decimal: blanks around it and one leading plus are accepted, and
    // anything else that is not a digit gives nullopt, so "+42" is 42 while "-1", "4.0" and ""
    // have no value.
    std::optional<std::uint64_t> unsigned_text(std::string_view s)
    {
        s = trim_ascii(s);
        // from_chars does not accept a leading plus, so it has to go before the parse.
        if (!s.empty() && s.front() == '+')
            s.remove_prefix(1);
        if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // A digit string too large for 64 bits ends here as nullopt. It is not clamped, unlike the
        // double branch of u64_at.
        if (ec != std::errc() || p != s.data() + s.size())
            return std::nullopt;
        return v;
    }

    // The running depth must never drop below zero, so a closing parenthesis before its opener
    // fails even when the totals match: "a) + (b" is rejected.
    bool balanced(std::string_view s)
    {
        int depth = 0;
        for (char c : s) {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (depth < 0)
                return false;
        }
        return depth == 0;
    }

    // Splits a key expression at its top-level commas and trims each part. "(a, f(b, c))" gives
    // "a" and "f(b, c)", because the comma inside f sits at depth 1.
    std::vector<std::string> split_key(std::string_view key)
    {
        key = trim_ascii(key);
        // The outer pair is dropped only if the text between is balanced by itself. In "(a) + (b)"
        // the first and last characters belong to different pairs, so stripping them would corrupt
        // the expression.
        if (key.size() >= 2 && key.front() == '(' && key.back() == ')'
            && balanced(key.substr(1, key.size() - 2)))
            key = key.substr(1, key.size() - 2);
        std::vector<std::string> parts;
        std::string current;
        int depth = 0;
        for (char c : key) {
            if (c == ',' && depth == 0) {
                parts.emplace_back(trim_ascii(current));
                current.clear();
                continue;
            }
            if (c == '(')
                ++depth;
            else if (c == ')' && depth > 0)
                --depth;
            current += c;
        }
        // The last part has no comma after it and is added here. The blank check means an empty
        // key yields no parts at all, and a trailing comma adds no empty one.
        if (!trim_ascii(current).empty())
            parts.emplace_back(trim_ascii(current));
        return parts;
    }

    bool word_char(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_';
    }

    // Finds name as a whole identifier inside a key part, so "id" matches in "intHash32(id)" but
    // not in "user_id". Takes part by value because the backticks are erased from it first, which
    // lets a quoted column match its bare name.
    bool contains_word(std::string part, std::string_view name)
    {
        std::erase(part, '`');
        if (name.empty())
            return false;
        // A hit inside a longer word does not end the search. It resumes one character further on,
        // so "user_id + id" still matches "id" at its second occurrence.
        for (auto at = part.find(name); at != std::string::npos; at = part.find(name, at + 1)) {
            const bool before = at == 0 || !word_char(part[at - 1]);
            const bool after
                = at + name.size() >= part.size() || !word_char(part[at + name.size()]);
            if (before && after)
                return true;
        }
        return false;
    }

    // A flag cell may arrive as a number, as numeric text or as a bool. u64_at covers the first
    // two; a missing or null cell counts as false.
    bool flag_at(const query::Row& row, std::size_t i)
    {
        if (auto n = u64_at(row, i); n && *n != 0)
            return true;
        return i < row.size() && row[i].get_if<bool>() && *row[i].get_if<bool>();
    }

    std::uint64_t rounded(double v)
    {
        // Written as a negated comparison so that NaN, which compares false with everything, also
        // returns 0 along with zero and negative values.
        if (!(v > 0))
            return 0;
        const double r = std::round(v);
        // The literal is not representable as a double and becomes 2^64, so this catches every
        // value too large for the cast, which would otherwise be undefined behaviour.
        if (r >= 18446744073709551615.0)
            return UINT64_MAX;
        return static_cast<std::uint64_t>(r);
    }

    // Builds a range from two text cells unless one is missing or both equal the zero value. A
    // zero low bound with a real high bound is still kept as a range.
    std::optional<data::ValueRange> range_unless_zero(
        const std::string* low, const std::string* high, std::string_view zero)
    {
        if (!low || !high || (*low == zero && *high == zero))
            return std::nullopt;
        return data::ValueRange { std::make_shared<const std::string>(*low),
            std::make_shared<const std::string>(*high), false };
    }

} // namespace

// Gives code outside the unnamed namespace the same key splitting that the profile uses.
std::vector<std::string> key_expression_parts(std::string_view key)
{
    return split_key(key);
}

// Reads a cell as an unsigned count whichever way the driver delivered it: integer, double, text
// or decimal. Nullopt stands for no usable value (index past the row, null, negative, NaN,
// unparsable text), so callers can tell it from a real 0.
std::optional<std::uint64_t> u64_at(const query::Row& row, std::size_t index)
{
    if (index >= row.size())
        return std::nullopt;
    const auto& v = row[index];
    if (const auto* i = v.get_if<std::int64_t>())
        return *i >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*i))
                       : std::nullopt;
    if (const auto* f = v.get_if<double>()) {
        if (std::isnan(*f) || *f < 0)
            return std::nullopt;
        // 2^64 is the first double that does not fit, so it and anything above, infinity included,
        // clamp to UINT64_MAX. Smaller values are truncated by the cast, 3.9 becoming 3.
        if (*f >= 18446744073709551616.0)
            return UINT64_MAX;
        return static_cast<std::uint64_t>(*f);
    }
    if (const auto* t = v.get_if<tarvo_db_core::core::Text>())
        return unsigned_text(t->text);
    if (const auto* d = v.get_if<tarvo_db_core::core::Decimal>())
        return unsigned_text(d->text);
    return std::nullopt;
}

// Decides whether sample_table_profile asks for min and max of a column. Wrappers are peeled from
// the outside in, then the name before the first parenthesis is looked up:
// "LowCardinality(Nullable(String))" ends as "String" and "Decimal(10, 2)" as "Decimal". Types not
// listed, such as Array, and an empty type give false.
bool is_comparable(std::string_view type_text)
{
    std::string_view t = trim_ascii(type_text);
    while (true) {
        std::string_view inner;
        // The prefix is 9 characters and the closing parenthesis one more, hence size minus 10.
        // The LowCardinality branch does the same with 15 and 16.
        if (t.size() > 9 && t.starts_with("Nullable(") && t.ends_with(")"))
            inner = t.substr(9, t.size() - 10);
        else if (t.size() > 15 && t.starts_with("LowCardinality(") && t.ends_with(")"))
            inner = t.substr(15, t.size() - 16);
        else
            break;
        t = trim_ascii(inner);
    }
    const auto base = t.substr(0, t.find('('));
    static constexpr std::string_view names[]
        = { "Int8", "Int16", "Int32", "Int64", "Int128", "Int256", "UInt8", "UInt16", "UInt32",
              "UInt64", "UInt128", "UInt256", "Float32", "Float64", "Decimal", "Decimal32",
              "Decimal64", "Decimal128", "Decimal256", "Bool", "String", "FixedString", "Date",
              "Date32", "DateTime", "DateTime64", "UUID", "IPv4", "IPv6", "Enum8", "Enum16" };
    for (auto n : names)
        if (base == n)
            return true;
    return false;
}

// Combines three catalog queries: columns from system.columns, keys and totals from system.tables,
// and sizes of active parts from system.parts. A failing query ends the call through TRY. Values
// the server does not report stay unset rather than becoming 0.
DbResult<data::TableProfile> ClickHouseConnection::table_profile(const core::ObjectSummary& object)
{
    const std::string database = object.schema ? *object.schema : TRY(current_database());
    const std::string& table = object.name;
    const std::string where
        = fmt::format("database = {} AND table = {}", literal(database), literal(table));
    auto cols = TRY(execute_sql(
        "SELECT name, type, compression_codec, data_compressed_bytes, data_uncompressed_bytes, "
        "is_in_sorting_key, is_in_partition_key FROM system.columns WHERE "
            + where + " ORDER BY position",
        system_db, false));
    auto info = TRY(execute_sql(
        fmt::format("SELECT engine, partition_key, sorting_key, primary_key, sampling_key, "
                    "total_rows, total_bytes, engine_full FROM system.tables WHERE database "
                    "= {} AND name = {} LIMIT 1",
            literal(database), literal(table)),
        system_db, true));
    // The column query gives an empty result for an unknown table without failing, so the missing
    // system.tables row is what tells a wrong name from a table with nothing to show.
    if (info.rows.empty())
        return tarvo_base::fail(
            DbError::object_not_found(tarvo_db_core::core::FormattedError::create(
                fmt::format("ClickHouse table {}.{} was not found", database, table))));
    auto parts = TRY(
        execute_sql("SELECT count(), sum(data_compressed_bytes), sum(data_uncompressed_bytes) FROM "
                    "system.parts WHERE "
                + where + " AND active",
            system_db, true));
    const auto& row = info.rows.front();
    const auto* engine = text_cell(row, 0);
    // A missing or non-text cell becomes an empty string, which the fact list further down treats
    // as no such key.
    auto key_text
        = [&](std::size_t i) { return text_cell(row, i) ? *text_cell(row, i) : std::string(); };
    const std::string partition_key = key_text(1), sorting_key = key_text(2),
                      primary_key = key_text(3), sampling_key = key_text(4);
    const auto total_rows = u64_at(row, 5), total_bytes = u64_at(row, 6);
    std::string ttl;
    // The TTL is cut out of the engine definition: from "MergeTree ORDER BY id TTL ts +
    // toIntervalDay(30) SETTINGS index_granularity = 8192" it keeps "ts + toIntervalDay(30)".
    // Without a SETTINGS clause, find returns npos and the rest of the text is taken.
    if (const auto* full = text_cell(row, 7))
        if (auto at = full->find(" TTL "); at != std::string::npos) {
            std::string_view rest = std::string_view(*full).substr(at + 5);
            rest = rest.substr(0, rest.find(" SETTINGS "));
            ttl = std::string(trim_ascii(rest));
        }
    const auto key_parts
        = sorting_key.empty() ? std::vector<std::string> {} : split_key(sorting_key);
    data::TableProfile p;
    bool all_compressed = true, all_uncompressed = true;
    std::uint64_t sum_compressed = 0, sum_uncompressed = 0;
    for (const auto& c : cols.rows) {
        const auto* name = text_cell(c, 0);
        const auto* type = text_cell(c, 1);
        if (!name || !type)
            continue;
        auto profile = data::ColumnProfile::create(*name, *type);
        if (flag_at(c, 5)) {
            // The 1-based position of the first key part that mentions the column. With the key
            // "toDate(ts), id", ts gets 1 and id gets 2.
            std::optional<std::size_t> position;
            for (std::size_t k = 0; k < key_parts.size() && !position; ++k)
                if (contains_word(key_parts[k], *name))
                    position = k + 1;
            // The badge holds the position in 16 bits. A column flagged as part of the key but
            // with no position found, or one too large, gets the badge without a position.
            if (position && *position < 65536)
                profile.badges.push_back({ 1, static_cast<std::uint16_t>(*position) });
            else
                profile.badges.push_back({ 0, 0 });
        }
        if (flag_at(c, 6))
            profile.badges.push_back({ 2, 0 });
        // The note shows the codec without its wrapper, "CODEC(ZSTD(1))" becoming "ZSTD(1)". A
        // column with no codec of its own reads "default".
        std::string detail = "default";
        if (const auto* codec = text_cell(c, 2); codec && !codec->empty()) {
            const auto t = trim_ascii(*codec);
            if (t.size() > 6 && t.starts_with("CODEC(") && t.ends_with(")"))
                detail = std::string(t.substr(6, t.size() - 7));
            else
                detail = *codec;
        }
        profile.note = std::make_shared<const std::string>(detail);
        profile.compressed_bytes = u64_at(c, 3);
        profile.uncompressed_bytes = u64_at(c, 4);
        // One column without a size makes the sum a partial figure, so the flag is cleared and the
        // sum is not used as a table total below.
        if (profile.compressed_bytes)
            sum_compressed += *profile.compressed_bytes;
        else
            all_compressed = false;
        if (profile.uncompressed_bytes)
            sum_uncompressed += *profile.uncompressed_bytes;
        else
            all_uncompressed = false;
        p.columns.push_back(std::move(profile));
    }
    std::optional<std::uint64_t> part_count, parts_compressed, parts_uncompressed;
    if (!parts.rows.empty()) {
        part_count = u64_at(parts.rows.front(), 0);
        parts_compressed = u64_at(parts.rows.front(), 1);
        parts_uncompressed = u64_at(parts.rows.front(), 2);
    }
    // An aggregate without GROUP BY returns a row even when no part matches, so the count, not the
    // presence of a row, tells whether the sums mean anything.
    const bool parts_count = part_count && *part_count != 0;
    if (engine)
        p.facts.push_back(data::TableFact::create(std::uint8_t { 0 }, *engine));
    if (!sorting_key.empty())
        p.facts.push_back(data::TableFact::create(std::uint8_t { 1 }, sorting_key));
    // The primary key is listed only when it differs from the sorting key, to avoid showing the
    // same expression twice.
    if (!primary_key.empty() && primary_key != sorting_key)
        p.facts.push_back(data::TableFact::create(std::uint8_t { 3 }, primary_key));
    if (!partition_key.empty())
        p.facts.push_back(data::TableFact::create(std::uint8_t { 2 }, partition_key));
    if (!sampling_key.empty())
        p.facts.push_back(data::TableFact::create(std::uint8_t { 4 }, sampling_key));
    if (!ttl.empty())
        p.facts.push_back(data::TableFact::create(std::uint8_t { 5 }, ttl));
    if (parts_count)
        p.facts.push_back(data::TableFact::create(std::uint8_t { 7 }, std::to_string(*part_count)));
    // Sources in order of preference: the sum over active parts, the total from system.tables, 0
    // for a table with no columns, then the column sum if every column reported a size. If none
    // applies, the total stays unset. The uncompressed size follows the same order without the
    // system.tables step.
    if (parts_count && parts_compressed)
        p.total_bytes = parts_compressed;
    else if (total_bytes)
        p.total_bytes = total_bytes;
    else if (p.columns.empty())
        p.total_bytes = 0;
    else if (all_compressed)
        p.total_bytes = sum_compressed;
    if (parts_count && parts_uncompressed)
        p.uncompressed_bytes = parts_uncompressed;
    else if (p.columns.empty())
        p.uncompressed_bytes = 0;
    else if (all_uncompressed)
        p.uncompressed_bytes = sum_uncompressed;
    p.row_count = total_rows;
    p.source = "system.columns";
    if (engine)
        p.engine = std::make_shared<const std::string>(*engine);
    p.computed_at = tarvo_db_core::core::now_utc();
    return p;
}

// Computes null count, distinct count and range per requested column over at most rows rows, in a
// single query. The table profile is fetched first because the column types decide which
// aggregates are asked for.
DbResult<data::TableProfile> ClickHouseConnection::sample_table_profile(
    const core::ObjectSummary& object, const std::vector<std::string>& columns, std::uint64_t rows)
{
    const auto base = TRY(table_profile(object));
    std::map<std::string, std::string> type_of;
    for (const auto& c : base.columns)
        type_of[*c.name] = *c.data_type;
    const std::string database = object.schema ? *object.schema : TRY(current_database());
    const auto& d = dialect();
    std::string aggregates = "count()", list;
    std::vector<bool> comparable;
    for (const auto& name : columns) {
        const auto q = d.quote_identifier(name);
        auto t = type_of.find(name);
        // A column the table profile does not know gets an empty type, so it is treated as not
        // comparable and no min or max is requested.
        const bool cmp = is_comparable(t == type_of.end() ? std::string() : t->second);
        comparable.push_back(cmp);
        // Each column adds two result cells, or four when comparable. The reading loop below
        // relies on this exact order. toString brings the bounds back as text whatever the column
        // type.
        aggregates += fmt::format(", countIf(isNull({0})), uniq({0})", q);
        if (cmp)
            aggregates += fmt::format(", toString(min({0})), toString(max({0}))", q);
        list += (list.empty() ? "" : ", ") + q;
    }
    // With no columns requested the inner SELECT still needs a list; only count() is then computed
    // over it.
    if (list.empty())
        list = "*";
    const auto table = d.qualified_table(object.schema, object.name);
    // The LIMIT sits in the subquery so that it bounds the rows being aggregated. On the outer
    // query it would only limit the single result row.
    auto r = TRY(execute_sql_read_only(
        fmt::format("SELECT {} FROM (SELECT {} FROM {} LIMIT {})", aggregates, list, table, rows),
        database));
    if (r.rows.empty())
        return tarvo_base::fail(DbError::query(
            tarvo_db_core::core::FormattedError::create("The sample query returned no rows")));
    const auto& row = r.rows.front();
    const std::uint64_t sampled = u64_at(row, 0).value_or(0);
    data::TableProfile p;
    // Cell 0 is count(), so columns start at 1. For a comparable column followed by one that is
    // not, the first uses cells 1 to 4 and the second 5 and 6; a wrong step would shift every
    // later column.
    std::size_t at = 1;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        auto t = type_of.find(columns[i]);
        auto profile = data::ColumnProfile::create(
            columns[i], t == type_of.end() ? std::string() : t->second);
        profile.null_count = u64_at(row, at);
        profile.distinct_count = u64_at(row, at + 1);
        // uniq is an approximate count and can exceed the number of rows read, so it is capped at
        // the sample size.
        if (profile.distinct_count)
            profile.distinct_count = std::min(*profile.distinct_count, sampled);
        if (comparable[i]) {
            const auto* low = text_cell(row, at + 2);
            const auto* high = text_cell(row, at + 3);
            // Over zero rows, min and max return the type's default value for non-nullable
            // columns, which would look like a real range.
            if (low && high && sampled != 0)
                profile.range = data::ValueRange { std::make_shared<const std::string>(*low),
                    std::make_shared<const std::string>(*high), false };
            at += 4;
        } else {
            at += 2;
        }
        p.columns.push_back(std::move(profile));
    }
    p.row_count = sampled;
    p.sampled = true;
    p.computed_at = tarvo_db_core::core::now_utc();
    return p;
}

// Lists active parts grouped by partition, in descending partition order, with sizes, time range
// and last change. The partition key comes from a separate query and stays unset when the table
// has none.
DbResult<core::TablePartitionList> ClickHouseConnection::table_partitions(
    const core::ObjectSummary& object)
{
    const std::string database = object.schema ? *object.schema : TRY(current_database());
    const auto& table = object.name;
    auto key = TRY(execute_sql(
        fmt::format("SELECT partition_key FROM system.tables WHERE database = {} AND name = {} "
                    "LIMIT 1",
            literal(database), literal(table)),
        system_db, true));
    // Times are rendered in UTC so that the zero time always reads "1970-01-01 00:00:00", the text
    // compared against below. In the server's own zone it could read differently.
    auto parts = TRY(execute_sql(
        fmt::format(
            "SELECT partition, count(), sum(rows), sum(data_compressed_bytes), "
            "sum(data_uncompressed_bytes), "
            "toString(min(min_time), 'UTC'), toString(max(max_time), 'UTC'), "
            "toString(min(min_date)), "
            "toString(max(max_date)), toUnixTimestamp(max(modification_time)) FROM system.parts "
            "WHERE "
            "database = {} AND table = {} AND active GROUP BY partition ORDER BY partition DESC",
            literal(database), literal(table)),
        system_db, false));
    core::TablePartitionList list;
    list.source = "system.parts";
    if (!key.rows.empty())
        if (const auto* k = text_cell(key.rows.front(), 0); k && !k->empty())
            list.partition_key = *k;
    for (const auto& row : parts.rows) {
        const auto* id = text_cell(row, 0);
        if (!id)
            continue;
        core::TablePartition p;
        p.name = *id;
        p.parts = u64_at(row, 1);
        p.rows = u64_at(row, 2);
        p.bytes = u64_at(row, 3);
        p.uncompressed_bytes = u64_at(row, 4);
        // Older servers write the zero time and date as 0000-00-00.
        const auto* low_time = text_cell(row, 5);
        const auto* high_time = text_cell(row, 6);
        const bool old_zero_time = low_time && high_time && *low_time == "0000-00-00 00:00:00"
            && *high_time == *low_time;
        if (!old_zero_time)
            p.range = range_unless_zero(low_time, high_time, "1970-01-01 00:00:00");
        const auto* low_date = text_cell(row, 7);
        const auto* high_date = text_cell(row, 8);
        const bool old_zero_date
            = low_date && high_date && *low_date == "0000-00-00" && *high_date == *low_date;
        // The date range is a fallback, used only if the time columns gave nothing.
        if (!p.range && !old_zero_date)
            p.range = range_unless_zero(low_date, high_date, "1970-01-01");
        // The upper bound, read as a Unix time, is the start of the year 10000 in UTC. Zero and
        // anything from there on leave the modified time unset.
        if (auto t = u64_at(row, 9); t && *t != 0 && *t < 253402300800ull)
            p.modified = tarvo_db_core::core::date_time_from_unix(static_cast<std::int64_t>(*t));
        list.partitions.push_back(std::move(p));
    }
    list.read_at = tarvo_db_core::core::now_utc();
    return list;
}

// Scans the filter word by word, without parsing it, for SELECT or for IN followed by something
// other than a literal list. Quoted text is skipped, so "name = 'select'" gives false, and whole
// words are compared, so "selected = 1" does too.
bool filter_has_subquery(std::string_view filter)
{
    std::size_t i = 0;
    // Words are runs of letters, digits and "_"; every byte of a non-ASCII character counts
    // as a letter, so names in any alphabet stay one word.
    auto is_word = [&](std::size_t k, std::size_t& len) {
        len = 1;
        const auto b = static_cast<unsigned char>(filter[k]);
        return b >= 0x80 || word_char(static_cast<char>(b));
    };
    while (i < filter.size()) {
        const char c = filter[i];
        if (c == '\'' || c == '"' || c == '`') {
            ++i;
            while (i < filter.size()) {
                // A backslash escapes the next character, so both are skipped and an escaped quote
                // does not end the string. The index may then pass the end, which the loop
                // conditions allow for.
                if (filter[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (filter[i] == c) {
                    // A doubled quote is a literal quote inside the string: 'it''s' is one string,
                    // not two.
                    if (i + 1 < filter.size() && filter[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            ++i;
            continue;
        }
        std::size_t len = 0;
        if (!is_word(i, len)) {
            i += len ? len : 1;
            continue;
        }
        const std::size_t start = i;
        while (i < filter.size() && is_word(i, len))
            i += len;
        std::string word;
        // Only ASCII letters are folded to upper case, so keywords match in any case and the bytes
        // of non-ASCII characters stay as they are.
        for (char w : filter.substr(start, i - start))
            word += static_cast<char>(w >= 'a' && w <= 'z' ? w - 'a' + 'A' : w);
        if (word == "SELECT")
            return true;
        if (word == "IN") {
            std::size_t j = i;
            while (j < filter.size()
                && (filter[j] == ' ' || filter[j] == '\t' || filter[j] == '\n'
                    || filter[j] == '\r'))
                ++j;
            // A bare or quoted name after IN, as in "id IN other_table", refers to a table, so it
            // counts as a subquery. An opening parenthesis passes here because a SELECT inside it
            // is found as the scan goes on.
            if (j < filter.size() && filter[j] != '(' && filter[j] != '[' && filter[j] != '\''
                && !(filter[j] >= '0' && filter[j] <= '9'))
                return true;
        }
    }
    return false;
}

// Asks the server which parts, rows and marks the browse query would read, then scales the
// compressed column sizes in profile by the share of marks selected. The profile must describe the
// same table as the request.
DbResult<core::TableReadEstimate> ClickHouseConnection::estimate_table_read(
    const query::TableBrowseRequest& request, const data::TableProfile& profile)
{
    // This check has to come before any query is sent, since the estimate itself would execute the
    // subquery.
    if (request.where_clause && filter_has_subquery(*request.where_clause))
        return tarvo_base::fail(DbError::not_supported(
            "A filter with a subquery is not estimated: EXPLAIN ESTIMATE would run the subquery"));
    const std::string database = request.schema ? *request.schema : TRY(current_database());
    const auto& d = dialect();
    const std::string browse
        = request.build_sql_with([&](std::string_view n) { return d.quote_identifier(n); },
            [&](const std::optional<std::string>& s, std::string_view t) {
                return d.qualified_table(s, t);
            });
    auto estimate = TRY(execute_sql_read_only("EXPLAIN ESTIMATE " + browse, database));
    auto totals = TRY(execute_sql(
        fmt::format("SELECT count(), sum(marks) FROM system.parts WHERE database = {} AND "
                    "table = {} AND active",
            literal(database), literal(request.table)),
        system_db, true));
    // EXPLAIN ESTIMATE returns one row per table read, so the row for the requested table is
    // preferred and the first row is used if none matches by name.
    const query::Row* chosen = nullptr;
    for (const auto& row : estimate.rows) {
        const auto* db = text_cell(row, 0);
        const auto* t = text_cell(row, 1);
        if (db && t && *db == database && *t == request.table) {
            chosen = &row;
            break;
        }
    }
    if (!chosen && !estimate.rows.empty())
        chosen = &estimate.rows.front();
    core::TableReadEstimate out;
    std::uint64_t selected_parts = 0, selected_marks = 0;
    if (chosen) {
        selected_parts = u64_at(*chosen, 2).value_or(0);
        out.rows = u64_at(*chosen, 3);
        selected_marks = u64_at(*chosen, 4).value_or(0);
    }
    std::uint64_t active_parts = 0;
    std::optional<std::uint64_t> total_marks;
    if (!totals.rows.empty()) {
        active_parts = u64_at(totals.rows.front(), 0).value_or(0);
        total_marks = u64_at(totals.rows.front(), 1);
    }
    // The share of marks read, capped at 1 because the two figures come from separate queries and
    // parts may change in between. Without a usable total it stays 0, and the byte estimates are
    // then 0 as well.
    double ratio = 0;
    if (total_marks && *total_marks != 0)
        ratio = std::min(
            1.0, static_cast<double>(selected_marks) / static_cast<double>(*total_marks));
    for (std::size_t i = 0; i < profile.columns.size(); ++i) {
        const auto& c = profile.columns[i];
        if (!c.compressed_bytes)
            continue;
        // An empty column list in the request means all columns. Otherwise only the requested ones
        // add to the estimate.
        if (!request.columns.empty()
            && std::find(request.columns.begin(), request.columns.end(), *c.name)
                == request.columns.end())
            continue;
        // With 25 of 100 marks selected, a column of 4000 compressed bytes counts as 1000. Each
        // entry stores the column's index in profile.columns, so it is meaningful only alongside
        // that same profile.
        const auto bytes = rounded(static_cast<double>(*c.compressed_bytes) * ratio);
        out.column_bytes.emplace_back(i, bytes);
        out.total_bytes += bytes;
    }
    // Each scan entry pairs the selected amount with the total, first for parts and then for
    // marks. An unknown mark total is reported as 0.
    out.scans.push_back({ selected_parts, active_parts, core::TableReadEstimate::ScanKind::Parts });
    out.scans.push_back(
        { selected_marks, total_marks.value_or(0), core::TableReadEstimate::ScanKind::Marks });
    return out;
}

} // namespace tarvo_db_clickhouse::driver::connection
