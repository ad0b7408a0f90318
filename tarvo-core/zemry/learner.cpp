/*
 * Keeps what the user's moves teach and carries it to and from JSON. record_move sets the
 * snippet's category and raises the counts of its leading tokens; to_json writes both maps under
 * the names from json_name, and learner_from_json reads them back through from_json_name. Reading
 * fills a local Learner step by step and hands it out only when both parts are good, so a caller
 * gets a whole learner or an error text.
 */
#include "tarvo-core/zemry/learner.hpp"

#include <nlohmann/json.hpp>

#include <set>

namespace tarvo_core::zemry {

using tarvo_base::fail;
using Json = nlohmann::json;

// The move is replaced but the counts add up: moving a snippet again leaves what its earlier
// category earned. A title "Deploy" over the lines "git pull" and "git push" adds 1 to "deploy"
// and 2 to "git" under the category.
void Learner::record_move(const model::SnippetId& snippet, std::string_view title,
    std::string_view content, CategoryId category)
{
    moves[snippet] = category;
    for (const std::string& token : leading_tokens(title, content))
        ++weights[token][category];
}

std::string to_json(const Learner& learner)
{
    // Starts as an object because an untouched Json value is null: an empty learner must be
    // written as {} for read_moves and read_weights to accept it.
    Json moves = Json::object();
    for (const auto& [id, category] : learner.moves)
        moves[id.uuid.json_text()] = json_name(category);
    Json weights = Json::object();
    for (const auto& [token, counts] : learner.weights) {
        Json per = Json::object();
        for (const auto& [category, count] : counts)
            per[std::string(json_name(category))] = count;
        weights[token] = std::move(per);
    }
    // Member order is part of the form: "moves" before "weights".
    return "{\"moves\":" + moves.dump() + ",\"weights\":" + weights.dump() + "}";
}

namespace {

    using ReadResult = tarvo_base::Result<void, std::string>;

    tarvo_base::Result<CategoryId, std::string> category_of(
        const Json& value, std::string_view where)
    {
        if (!value.is_string())
            return fail("invalid type for " + std::string(where) + ": expected a category name");
        auto id = from_json_name(value.get<std::string>());
        if (!id)
            return fail(
                "unknown category `" + value.get<std::string>() + "` in " + std::string(where));
        return *id;
    }

    // Writes into out as it goes, so after an error out may be half filled and must be dropped, as
    // learner_from_json does.
    ReadResult read_moves(const Json& value, Learner& out)
    {
        if (!value.is_object())
            return fail(std::string("invalid type for `moves`: expected an object"));
        for (const auto& [name, category] : value.items()) {
            auto uuid = model::Uuid::parse(name);
            if (!uuid)
                return fail("invalid snippet id `" + name + "` in `moves`");
            out.moves[model::SnippetId { *uuid }] = TRY(category_of(category, "`moves`"));
        }
        return {};
    }

    ReadResult read_weights(const Json& value, Learner& out)
    {
        if (!value.is_object())
            return fail(std::string("invalid type for `weights`: expected an object"));
        for (const auto& [token, per] : value.items()) {
            if (!per.is_object())
                return fail(
                    "invalid type for token `" + token + "` in `weights`: expected an object");
            // Made before the counts are read, so a token with an empty object is kept and
            // survives a round trip.
            auto& counts = out.weights[token];
            for (const auto& [name, count] : per.items()) {
                auto id = from_json_name(name);
                if (!id)
                    return fail("unknown category `" + name + "` in `weights`");
                // The parser stores whole numbers from 0 up as unsigned and negative ones as
                // signed. 0 and 4294967295 pass; -1, 4294967296 and 1.0, which is a floating-point
                // value, are refused.
                if (!count.is_number_integer()
                    || (count.is_number_integer() && !count.is_number_unsigned()
                        && count.get<std::int64_t>() < 0)
                    || count.get<std::uint64_t>() > UINT32_MAX)
                    return fail("invalid count for `" + name + "` of token `" + token
                        + "`: expected 0 to 4294967295");
                counts[*id] = static_cast<std::uint32_t>(count.get<std::uint64_t>());
            }
        }
        return {};
    }

} // namespace

tarvo_base::Result<Learner, std::string> learner_from_json(std::string_view text)
{
    // Duplicate top-level members are an error; the parser would keep the last one.
    std::set<std::string> top_keys;
    std::string duplicate;
    Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 1 is the keys of the outermost object. Keys inside "moves" and "weights" lie
        // deeper and are not watched, nor are those of the array form.
        if (depth == 1 && event == Json::parse_event_t::key
            && !top_keys.insert(parsed.get<std::string>()).second && duplicate.empty())
            duplicate = parsed.get<std::string>();
        // Returning false would drop the member from the parsed result.
        return true;
    };
    // The last argument turns exceptions off; broken text comes back as a discarded value instead.
    Json root = Json::parse(text, watch, false);
    if (root.is_discarded())
        return fail(std::string("invalid JSON"));
    Learner learner;
    if (root.is_array()) {
        if (root.size() < 2)
            return fail(
                "invalid length " + std::to_string(root.size()) + ", expected moves and weights");
        if (root.size() > 2)
            return fail("invalid length " + std::to_string(root.size()) + ", expected 2 elements");
        TRY(read_moves(root[0], learner));
        TRY(read_weights(root[1], learner));
        return learner;
    }
    if (!root.is_object())
        return fail(std::string("invalid type: expected a learner object"));
    // Other top-level members are ignored, so repeating one of those is no error.
    if (!duplicate.empty() && (duplicate == "moves" || duplicate == "weights"))
        return fail("duplicate field `" + duplicate + "`");
    // Both are looked for before either is read, since root[...] below would quietly add a missing
    // member as null.
    for (const char* member : { "moves", "weights" })
        if (!root.contains(member))
            return fail(std::string("missing field `") + member + "`");
    TRY(read_moves(root["moves"], learner));
    TRY(read_weights(root["weights"], learner));
    return learner;
}

} // namespace tarvo_core::zemry
