/*
 * Turns one statement into a MongoQuery, from a database-level call such as db.stats(), a
 * collection call such as db.users.find({}), or a JSON object with a "collection" field.
 * parse_query picks the form. For "db." text, parse_method_call cuts the name from the arguments,
 * parse_arguments splits those at top-level commas, and parse_operation or parse_db_operation
 * builds the typed operation around BSON documents. Text that looks like a script is refused with
 * script_marker as the message, which is_script_input reads back to tell a script from an ordinary
 * error. Nothing is run and no state is kept between calls.
 */
#include "db/mongodb/query_parser/query_parser.hpp"

#include "db/core/core/text.hpp"
#include "db/core/data/json_read.hpp"
#include "db/core/query/document_checks.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/json_bson.hpp"
#include "tarvo-base/text.hpp"

#include <climits>
#include <fmt/format.h>
#include <utf8proc.h>

#include <array>
#include <charconv>
#include <optional>
#include <span>

namespace tarvo_db_mongodb::query_parser {

namespace op = driver::op;
using driver::BsonPtr;
using driver::query_error;

namespace {

    // Passed to read_json for all JSON text read here, so shell arguments and the JSON form share
    // one nesting limit.
    constexpr std::size_t json_depth_limit = 128;

    // Serves twice: is_db_level_call routes by it, and parse_db_operation prints it in its
    // refusal. A new database method needs both an entry here and a branch there; without the
    // entry, parse_query takes the call for a collection call and refuses it for lacking a dot.
    constexpr std::array<std::string_view, 12> db_level_names = { "getName", "getCollectionNames",
        "getCollectionInfos", "stats", "serverStatus", "createCollection", "dropDatabase",
        "runCommand", "adminCommand", "version", "hostInfo", "currentOp" };

    using tarvo_base::text::trim;

    DbError fail_with(std::string message)
    {
        return query_error(std::move(message));
    }

    // Whether the code point at byte `i` may be part of a method name: a letter of any script, a
    // decimal digit or "_". `len` receives its length in bytes even when the answer is false, so
    // the caller can step over whole UTF-8 sequences.
    bool word_char(std::string_view s, std::size_t i, std::size_t& len)
    {
        const auto [c, n] = tarvo_db_core::text::decode_utf8(s, i);
        len = n;
        if (c == U'_')
            return true;
        // The range test leans on the order of the utf8proc constants, where the five letter
        // categories run from LU to LO without a gap. "_" is tested earlier because it belongs to
        // the punctuation categories.
        const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
        return (category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO)
            || category == UTF8PROC_CATEGORY_ND;
    }

    tarvo_base::Result<nlohmann::json, std::string> strict_json(std::string_view text)
    {
        return tarvo_db_core::data::read_json(text, json_depth_limit);
    }

    // A strict JSON array whose elements each convert to a document.
    DbResult<std::vector<BsonPtr>> document_array(std::string_view text, const char* bad_json)
    {
        // There is no second try through normalize_relaxed_json as in parse_relaxed_json, so
        // pipelines and insertMany arrays need quoted keys: [{"$match": {}}] rather than [{$match:
        // {}}].
        auto json = tarvo_db_core::data::read_json(trim(text), json_depth_limit);
        if (!json)
            return tarvo_base::fail(fail_with(fmt::format("{}: {}", bad_json, json.error())));
        if (!json->is_array())
            return tarvo_base::fail(fail_with("Expected array"));
        std::vector<BsonPtr> out;
        // The first element that does not convert ends the whole array with its error; no partial
        // list is returned.
        for (const auto& element : *json)
            out.push_back(TRY(driver::json_to_bson_doc(element)));
        return out;
    }

    // The upsert flag of an options argument; anything unreadable is false.
    bool upsert_of(const std::vector<std::string>& args, std::size_t index)
    {
        if (args.size() <= index)
            return false;
        auto options = parse_relaxed_json(args[index]);
        if (!options)
            return false;
        bson_iter_t it;
        // A BSON boolean is required, so {upsert: true} gives true while {upsert: 1} and {upsert:
        // "true"} give false.
        return bson_iter_init_find(&it, options->get(), "upsert") && BSON_ITER_HOLDS_BOOL(&it)
            && bson_iter_bool(&it);
    }

    // A missing argument becomes an empty document, which MongoDB matches against every document:
    // countDocuments() counts the whole collection. An argument that is present but unreadable is
    // still an error.
    DbResult<BsonPtr> filter_or_empty(const std::vector<std::string>& args, std::size_t index)
    {
        if (args.size() <= index)
            return driver::new_document();
        return parse_relaxed_json(args[index]);
    }

    // A null BsonPtr stands for "not given". A missing key and a value that does not convert both
    // end up that way, so the success path is the one this function takes in either case.
    DbResult<BsonPtr> optional_document(const nlohmann::json& object, const char* key)
    {
        auto it = object.find(key);
        if (it == object.end())
            return BsonPtr();
        auto doc = driver::json_to_bson_doc(*it);
        return doc ? std::move(*doc) : BsonPtr();
    }

    // Wraps one op:: struct as a MongoOperation, setting kind_data and leaving the other fields at
    // their defaults. Forwarding matters because the structs own their documents through BsonPtr
    // and are moved in.
    MongoOperation make(auto&& kind)
    {
        MongoOperation out;
        out.kind_data = std::forward<decltype(kind)>(kind);
        return out;
    }

} // namespace

MongoParseError MongoParseError::from_db_error(const DbError& error, std::size_t offset)
{
    return { error.text(), offset, 0 };
}

// Looks at the first word after leading Unicode white space and nothing further. parse_query asks
// this only for text that does not begin with "db.", before trying it as JSON.
bool looks_like_javascript(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto [c, n] = tarvo_db_core::text::decode_utf8(text, i);
        if (!tarvo_db_core::text::is_white_space(c))
            break;
        i += n;
    }
    const auto rest = text.substr(i);
    // The trailing space or "(" keeps longer words from matching: "let x" is a script, "letter" is
    // not. A leading comment also counts as script.
    static constexpr std::array<std::string_view, 15> starts
        = { "const ", "let ", "var ", "function ", "for ", "for(", "while ", "while(", "if ", "if(",
              "class ", "async ", "return ", "//", "/*" };
    for (auto s : starts)
        if (rest.starts_with(s))
            return true;
    return false;
}

// Compares the text before the first "(" exactly with the known names. A dot there means a
// collection comes first, so "stats()" is a database call and "users.stats()" is not.
bool is_db_level_call(std::string_view text)
{
    const auto paren = text.find('(');
    if (paren == std::string_view::npos || paren == 0)
        return false;
    const auto name = text.substr(0, paren);
    if (name.find('.') != std::string_view::npos)
        return false;
    for (auto n : db_level_names)
        if (n == name)
            return true;
    return false;
}

DbResult<std::pair<std::string_view, std::string_view>> split_collection_and_method(
    std::string_view text)
{
    const auto paren = text.find('(');
    if (paren == std::string_view::npos)
        return tarvo_base::fail(fail_with("Expected method call with ()"));
    // The last dot before the first "(" divides the two, so dotted collection names survive:
    // "app.logs.find({})" gives "app.logs" and "find({})". Dots inside the arguments lie beyond
    // the "(" and do not count.
    const auto dot = text.substr(0, paren).rfind('.');
    if (dot == std::string_view::npos)
        return tarvo_base::fail(fail_with("Expected collection.method format"));
    if (dot == 0)
        return tarvo_base::fail(fail_with("Collection name cannot be empty"));
    return std::make_pair(text.substr(0, dot), text.substr(dot + 1));
}

// Returns the name and the raw argument text, both views into `text`. For "find({a: 1})" the depth
// goes 1, 2, 1, 0, the closing ")" is at index 11, and the result is "find" and "{a: 1}". What
// follows the call may be semicolons and white space; anything else is refused.
DbResult<std::pair<std::string_view, std::string_view>> parse_method_call(std::string_view text)
{
    const auto open = text.find('(');
    if (open == std::string_view::npos)
        return tarvo_base::fail(fail_with("Expected '(' in method call"));
    int depth = 0;
    bool in_string = false;
    bool escape = false;
    char quote = 0;
    std::size_t close = std::string_view::npos;
    for (std::size_t i = open; i < text.size() && close == std::string_view::npos; ++i) {
        const char c = text[i];
        // Set by a backslash inside a string, this skips the next character whatever it is, so \"
        // does not end the string.
        if (escape) {
            escape = false;
            continue;
        }
        // Brackets inside strings are passed over; otherwise the ")" in find({a: ")"}) would close
        // the call too early.
        if (in_string) {
            if (c == '\\')
                escape = true;
            else if (c == quote)
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
        case '\'':
            in_string = true;
            quote = c;
            break;
        case '(':
        case '[':
        case '{':
            ++depth;
            break;
        case ')':
        case ']':
        case '}':
            // One counter serves the three kinds of bracket, and the call ends at the ")" that
            // brings it back to zero.
            if (--depth == 0 && c == ')')
                close = i;
            break;
        default:
            break;
        }
    }
    if (close == std::string_view::npos)
        return tarvo_base::fail(fail_with("Unmatched parenthesis"));
    // Semicolons are taken off before the leftover is judged, so "drop();" counts as a single
    // finished call.
    auto rest = trim(text.substr(close + 1));
    while (rest.starts_with(';'))
        rest.remove_prefix(1);
    rest = trim(rest);
    if (!rest.empty()) {
        // Leftover text that is not a chained call means more than one statement or expression.
        // "drop(); db.b.drop()" leaves "db.b.drop()" and gets script_marker, which makes
        // is_script_input answer true.
        if (rest.front() != '.')
            return tarvo_base::fail(fail_with(std::string(script_marker)));
        // Starts after the dot and takes word characters only to name the method in the message:
        // ".sort({a: 1})" gives "sort".
        std::size_t end = 1;
        std::size_t len = 0;
        while (end < rest.size() && word_char(rest, end, len))
            end += len;
        return tarvo_base::fail(fail_with(fmt::format(
            "Chained method '.{}()' is not supported. Express it in the method's own arguments, "
            "or use db.collection.aggregate([...]).",
            rest.substr(1, end - 1))));
    }
    return std::make_pair(text.substr(0, open), text.substr(open + 1, close - open - 1));
}

namespace {

    /// The pieces of `text` between the separators that stand outside every bracket and
    /// string, untrimmed.
    std::vector<std::string_view> split_at_top_level(std::string_view text, char separator)
    {
        std::vector<std::string_view> pieces;
        int depth = 0;
        bool in_string = false;
        bool escape = false;
        char quote = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // The same string and escape rules as in parse_method_call; keep the two in step,
            // since parse_query runs both over the same text.
            if (escape) {
                escape = false;
            } else if (in_string) {
                if (c == '\\')
                    escape = true;
                else if (c == quote)
                    in_string = false;
            } else if (c == '"' || c == '\'') {
                in_string = true;
                quote = c;
            } else if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                // With separator ",", the text "{a: 1, b: 2}, {c: 3}" splits once: the first comma
                // is at depth 1, the second at depth 0.
                --depth;
            } else if (c == separator && depth == 0) {
                pieces.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        // The last piece is added even when empty, so the result holds at least one element.
        // call_chain relies on this when it calls back().
        pieces.push_back(text.substr(start));
        return pieces;
    }

} // namespace

// Gives owned, trimmed copies of the arguments. Empty pieces are dropped, so a trailing comma adds
// no argument: "{a: 1}, " gives one element.
std::vector<std::string> parse_arguments(std::string_view args)
{
    std::vector<std::string> out;
    const auto text = trim(args);
    if (text.empty())
        return out;
    for (const auto piece : split_at_top_level(text, ','))
        if (const auto t = trim(piece); !t.empty())
            out.emplace_back(t);
    return out;
}

// Tries the text as strict JSON first, so valid JSON reaches the converter without passing through
// the normalizer. Only on failure is the relaxed form rewritten and read again, and the error
// reported is that of the second attempt.
DbResult<BsonPtr> parse_relaxed_json(std::string_view argument)
{
    const auto text = trim(argument);
    auto json = strict_json(text);
    if (!json) {
        json = strict_json(tarvo_db_core::query::normalize_relaxed_json(text));
        if (!json)
            return tarvo_base::fail(fail_with("Invalid JSON: " + json.error()));
    }
    return driver::json_to_bson_doc(*json);
}

DbResult<MongoOperation> parse_update_operation(std::string_view args, bool many)
{
    const auto list = parse_arguments(args);
    if (list.size() < 2)
        return tarvo_base::fail(fail_with("update requires filter and update documents"));
    auto filter = TRY(parse_relaxed_json(list[0]));
    auto update = TRY(parse_relaxed_json(list[1]));
    // The options argument is third, after filter and update. A missing one means no upsert.
    const bool upsert = upsert_of(list, 2);
    if (many)
        return make(op::UpdateMany { std::move(filter), std::move(update), upsert });
    return make(op::UpdateOne { std::move(filter), std::move(update), upsert });
}

DbResult<MongoOperation> parse_delete_operation(std::string_view args, bool many)
{
    const auto list = parse_arguments(args);
    auto filter = TRY(filter_or_empty(list, 0));
    if (many)
        return make(op::DeleteMany { std::move(filter) });
    return make(op::DeleteOne { std::move(filter) });
}

DbResult<MongoOperation> parse_operation(std::string_view method, std::string_view args)
{
    if (method == "find" || method == "findOne") {
        const auto list = parse_arguments(args);
        op::Find find;
        find.filter = TRY(filter_or_empty(list, 0));
        // Without a second argument the projection is left as Find's default.
        if (list.size() > 1)
            find.projection = TRY(parse_relaxed_json(list[1]));
        // findOne has no operation of its own; it is a Find limited to one document.
        if (method == "findOne")
            find.limit = 1;
        return make(std::move(find));
    }
    if (method == "count" || method == "countDocuments")
        return make(op::Count { TRY(filter_or_empty(parse_arguments(args), 0)) });
    if (method == "aggregate") {
        const auto list = parse_arguments(args);
        if (list.empty())
            return tarvo_base::fail(fail_with("aggregate requires a pipeline array"));
        // Only this first argument is converted, by the strict reader in document_array.
        return make(op::Aggregate { TRY(document_array(list[0], "Invalid pipeline JSON")) });
    }
    if (method == "insertOne") {
        const auto list = parse_arguments(args);
        if (list.empty())
            return tarvo_base::fail(fail_with("insertOne requires a document"));
        return make(op::InsertOne { TRY(parse_relaxed_json(list[0])) });
    }
    if (method == "insertMany") {
        const auto list = parse_arguments(args);
        if (list.empty())
            return tarvo_base::fail(fail_with("insertMany requires an array of documents"));
        return make(op::InsertMany { TRY(document_array(list[0], "Invalid documents array")) });
    }
    if (method == "updateOne" || method == "updateMany")
        return parse_update_operation(args, method == "updateMany");
    if (method == "replaceOne") {
        const auto list = parse_arguments(args);
        if (list.size() < 2)
            return tarvo_base::fail(
                fail_with("replaceOne requires filter and replacement documents"));
        auto filter = TRY(parse_relaxed_json(list[0]));
        auto replacement = TRY(parse_relaxed_json(list[1]));
        return make(
            op::ReplaceOne { std::move(filter), std::move(replacement), upsert_of(list, 2) });
    }
    if (method == "deleteOne" || method == "deleteMany")
        return parse_delete_operation(args, method == "deleteMany");
    if (method == "drop")
        return make(op::Drop {});
    return tarvo_base::fail(fail_with(fmt::format(
        "Unsupported method: {}. Supported: find, findOne, aggregate, count, countDocuments, "
        "insertOne, insertMany, updateOne, updateMany, replaceOne, deleteOne, deleteMany, drop",
        method)));
}

// Handles calls made on the database itself. The names it accepts are those of db_level_names, and
// parse_query comes here only after is_db_level_call has matched one.
DbResult<MongoOperation> parse_db_operation(std::string_view method, std::string_view args)
{
    // Shared by the methods that take nothing: "version()" and "version( )" pass, "version(1)" is
    // refused with the method's name.
    auto no_arguments = [&](auto kind) -> DbResult<MongoOperation> {
        if (!trim(args).empty())
            return tarvo_base::fail(fail_with(fmt::format("{} does not take arguments", method)));
        return make(std::move(kind));
    };
    if (method == "getName")
        return no_arguments(op::GetName {});
    if (method == "getCollectionNames")
        return no_arguments(op::GetCollectionNames {});
    if (method == "getCollectionInfos")
        return no_arguments(op::GetCollectionInfos {});
    if (method == "stats")
        return no_arguments(op::Stats {});
    if (method == "serverStatus")
        return no_arguments(op::ServerStatus {});
    if (method == "dropDatabase")
        return no_arguments(op::DropDatabase {});
    if (method == "version")
        return no_arguments(op::Version {});
    if (method == "hostInfo")
        return no_arguments(op::HostInfo {});
    if (method == "currentOp")
        return no_arguments(op::CurrentOp {});
    if (method == "runCommand" || method == "adminCommand") {
        const auto list = parse_arguments(args);
        if (list.empty())
            return tarvo_base::fail(
                fail_with(fmt::format("{} requires a command document", method)));
        auto command = TRY(parse_relaxed_json(list[0]));
        // Both methods take the same command document; the operation type alone carries the
        // difference to whoever runs it.
        if (method == "runCommand")
            return make(op::RunCommand { std::move(command) });
        return make(op::AdminCommand { std::move(command) });
    }
    if (method == "createCollection") {
        const auto list = parse_arguments(args);
        if (list.empty())
            return tarvo_base::fail(fail_with("createCollection requires a collection name"));
        // The name is taken as text rather than parsed as JSON. Double quotes are stripped from
        // both ends first, then single quotes, so "logs", 'logs' and logs all give the same name.
        // `name` is a view into list[0] until it is copied into the operation.
        std::string_view name = trim(list[0]);
        while (!name.empty() && name.front() == '"')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == '"')
            name.remove_suffix(1);
        while (!name.empty() && name.front() == '\'')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == '\'')
            name.remove_suffix(1);
        // Tested after stripping, so an argument of nothing but quotes is refused as well.
        if (name.empty())
            return tarvo_base::fail(fail_with("createCollection requires a non-empty name"));
        return make(op::CreateCollection { std::string(name) });
    }
    std::string supported;
    for (auto n : db_level_names)
        supported += (supported.empty() ? "" : ", ") + std::string(n);
    return tarvo_base::fail(fail_with(
        fmt::format("Unsupported database method: {}. Supported: {}", method, supported)));
}

// Reads the JSON form, such as {"collection": "users", "filter": {}, "limit": 5}. "collection"
// must be a string; "database" is optional and ignored when it is not one. The operation follows
// from which key is present, in the order aggregate or pipeline, count, replace, and otherwise
// find, so an object with both "count" and "filter" is a count.
DbResult<MongoQuery> parse_json_format(std::string_view trimmed)
{
    auto json = strict_json(trimmed);
    if (!json)
        return tarvo_base::fail(fail_with("Invalid JSON: " + json.error()));
    if (!json->is_object())
        return tarvo_base::fail(fail_with("Query must be a JSON object"));
    MongoQuery query;
    if (auto db = json->find("database"); db != json->end() && db->is_string())
        query.database = db->get<std::string>();
    auto collection = json->find("collection");
    if (collection == json->end() || !collection->is_string())
        return tarvo_base::fail(fail_with("Missing 'collection' field"));
    query.collection = collection->get<std::string>();

    // "aggregate" wins when both spellings are present; "pipeline" is looked up only in its
    // absence.
    auto pipeline = json->find("aggregate");
    if (pipeline == json->end())
        pipeline = json->find("pipeline");
    if (pipeline != json->end()) {
        if (!pipeline->is_array())
            return tarvo_base::fail(fail_with("Expected array"));
        op::Aggregate aggregate;
        for (const auto& stage : *pipeline)
            aggregate.pipeline.push_back(TRY(driver::json_to_bson_doc(stage)));
        query.operation = make(std::move(aggregate));
        return query;
    }
    // The value of "count" is itself the filter. One that does not convert to a document is
    // replaced by an empty filter, not reported.
    if (auto count = json->find("count"); count != json->end()) {
        auto filter = driver::json_to_bson_doc(*count);
        query.operation = make(op::Count { filter ? std::move(*filter) : driver::new_document() });
        return query;
    }
    // Filter and replacement are both required here, and a conversion failure in either ends the
    // parse, unlike the count and find branches.
    if (auto replace = json->find("replace"); replace != json->end()) {
        if (!replace->is_object())
            return tarvo_base::fail(fail_with("replace must be an object"));
        auto filter = replace->find("filter");
        if (filter == replace->end())
            return tarvo_base::fail(fail_with("replace.filter is required"));
        auto replacement = replace->find("replacement");
        if (replacement == replace->end())
            return tarvo_base::fail(fail_with("replace.replacement is required"));
        auto upsert = replace->find("upsert");
        query.operation = make(op::ReplaceOne { TRY(driver::json_to_bson_doc(*filter)),
            TRY(driver::json_to_bson_doc(*replacement)),
            upsert != replace->end() && upsert->is_boolean() && upsert->get<bool>() });
        return query;
    }
    op::Find find;
    auto filter_json = json->find("filter");
    if (filter_json != json->end())
        if (auto filter = driver::json_to_bson_doc(*filter_json))
            find.filter = std::move(*filter);
    // Covers both a missing filter and one that did not convert, so the Find leaves here with a
    // filter document, never a null one.
    if (!find.filter)
        find.filter = driver::new_document();
    find.projection = TRY(optional_document(*json, "projection"));
    find.sort = TRY(optional_document(*json, "sort"));
    if (auto limit = json->find("limit"); limit != json->end()) {
        // is_number_integer is also true for unsigned values, hence the second test. The parser
        // stores non-negative numbers as unsigned, so this branch takes the negative ones.
        // Unsigned values above INT64_MAX and fractions match neither branch and leave the limit
        // at its default.
        if (limit->is_number_integer() && !limit->is_number_unsigned())
            find.limit = limit->get<std::int64_t>();
        else if (limit->is_number_unsigned() && limit->get<std::uint64_t>() <= INT64_MAX)
            find.limit = static_cast<std::int64_t>(limit->get<std::uint64_t>());
    }
    // Negative and fractional values are ignored, and the skip stays at its default.
    if (auto skip = json->find("skip"); skip != json->end() && skip->is_number_unsigned())
        find.skip = skip->get<std::uint64_t>();
    query.operation = make(std::move(find));
    return query;
}

namespace {

    /// The top-level ".name(...)" pieces of a call: "find({}).sort({a: 1}).limit(5)" gives
    /// "find({})", "sort({a: 1})" and "limit(5)". Dots inside arguments and strings stay in
    /// their piece; a trailing ";" is dropped.
    std::vector<std::string_view> call_chain(std::string_view text)
    {
        auto pieces = split_at_top_level(text, '.');
        for (auto& piece : pieces)
            piece = trim(piece);
        // Trimming after each removal lets "limit(5) ; ;" come down to "limit(5)".
        while (pieces.back().ends_with(';'))
            pieces.back() = trim(pieces.back().substr(0, pieces.back().size() - 1));
        return pieces;
    }

    /// A whole number argument of a cursor method.
    std::optional<std::int64_t> whole_number(std::string_view text)
    {
        text = trim(text);
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be used up, so "5.0" and "5 + 1" fail, as do empty text and values
        // beyond 64 bits. A minus sign is accepted here; the caller refuses negatives.
        if (ec != std::errc {} || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

    /// Applies the cursor methods chained after find(...) (sort, limit, skip) to the find, as
    /// its own options would; any other chained method is refused as before.
    DbResult<void> apply_cursor_methods(op::Find& find, std::span<const std::string_view> chain)
    {
        // Applied from left to right, so a repeated method overwrites the earlier value:
        // limit(5).limit(2) leaves 2. Names outside the three have no effect in this loop, so
        // only_cursor_methods must have accepted the chain first.
        for (const auto piece : chain) {
            const auto [method, args] = TRY(parse_method_call(piece));
            if (method == "sort") {
                find.sort = TRY(parse_relaxed_json(args));
            } else if (method == "limit" || method == "skip") {
                const auto n = whole_number(args);
                // Having refused negatives here, the cast to unsigned for skip keeps the value
                // unchanged.
                if (!n || *n < 0)
                    return tarvo_base::fail(fail_with(
                        fmt::format("{} takes a whole number that is not negative", method)));
                if (method == "limit")
                    find.limit = *n;
                else
                    find.skip = static_cast<std::uint64_t>(*n);
            }
        }
        return {};
    }

    /// Whether every piece after the first is a cursor method a find takes.
    bool only_cursor_methods(std::span<const std::string_view> chain)
    {
        for (const auto piece : chain) {
            // A piece without "(" is compared whole, so a bare "sort" passes this test and is then
            // refused by parse_method_call for its missing parenthesis.
            const auto name = piece.substr(0, piece.find('('));
            if (name != "sort" && name != "limit" && name != "skip")
                return false;
        }
        return true;
    }

} // namespace

// The entry point. Text starting with "db." is read as a shell call, and a failure there is final:
// it is not tried again as JSON. For database-level calls the collection is left unset.
DbResult<MongoQuery> parse_query(std::string_view statement)
{
    const auto text = trim(statement);
    if (text.starts_with("db.")) {
        const auto rest = text.substr(3);
        MongoQuery query;
        // Must come before the split into collection and method, which would refuse "stats()"
        // because it has no dot before the parenthesis.
        if (is_db_level_call(rest)) {
            const auto [method, args] = TRY(parse_method_call(rest));
            query.operation = TRY(parse_db_operation(method, args));
            return query;
        }
        const auto [collection, method_part] = TRY(split_collection_and_method(rest));
        // A find followed by sort, limit or skip (the console's own starter text among them)
        // takes them as its options; other chains keep their refusal.
        const auto chain = call_chain(method_part);
        // "find(" with its parenthesis keeps findOne out of this branch. A chain that fails the
        // test goes on to parse_method_call below, which names the first chained method in its
        // refusal, as for find({}).sort({a: 1}).toArray().
        if (chain.size() > 1 && chain.front().starts_with("find(")
            && only_cursor_methods(std::span(chain).subspan(1))) {
            const auto [method, args] = TRY(parse_method_call(chain.front()));
            query.operation = TRY(parse_operation(method, args));
            // The get_if result needs no null test because the front piece starts with "find(",
            // for which parse_operation gives an op::Find. The first piece is left out of the span
            // since it has been parsed already.
            TRY(apply_cursor_methods(
                *query.operation.get_if<op::Find>(), std::span(chain).subspan(1)));
            query.collection = std::string(collection);
            return query;
        }
        const auto [method, args] = TRY(parse_method_call(method_part));
        query.operation = TRY(parse_operation(method, args));
        query.collection = std::string(collection);
        return query;
    }
    // Checked before JSON so that a script gets script_marker as its error instead of a JSON
    // syntax message.
    if (looks_like_javascript(text))
        return tarvo_base::fail(fail_with(std::string(script_marker)));
    return parse_json_format(text);
}

// Parses the whole statement and compares the error text with script_marker. The match is exact,
// so adding words to that message at either place that raises it would make this return false. A
// statement that parses is not a script.
bool is_script_input(std::string_view statement)
{
    auto parsed = parse_query(statement);
    return !parsed && parsed.error().text() == script_marker;
}

} // namespace tarvo_db_mongodb::query_parser
