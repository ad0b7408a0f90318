/*
 * Turns a learner into JSON text and back, and loads one from disk. Loading prefers text still
 * queued in the shared file writer, falls back to the file itself, and ends in an empty learner
 * when neither yields a readable one, so callers need no error path.
 */
#include "tarvo-state/app/zemry_store.hpp"

#include "tarvo-base/file_io.hpp"
#include "tarvo-base/file_writer.hpp"
#include "tarvo-core/model/json_io.hpp"
#include "tarvo-state/app/logger.hpp"

namespace tarvo_state::zemry_store {

namespace json = tarvo_core::model::json;

std::string to_text(const tarvo_core::zemry::Learner& learner)
{
    json::Out root = json::Out::object();
    json::Out moves = json::Out::object();
    for (const auto& [id, category] : learner.moves)
        moves[id.uuid.json_text()] = tarvo_core::zemry::json_name(category);
    json::Out weights = json::Out::object();
    // Each token gets its own object of category name to count, so the weights nest two levels
    // deep.
    for (const auto& [token, counts] : learner.weights) {
        json::Out per = json::Out::object();
        for (const auto& [category, count] : counts)
            per[std::string(tarvo_core::zemry::json_name(category))] = count;
        weights[token] = std::move(per);
    }
    root["moves"] = std::move(moves);
    root["weights"] = std::move(weights);
    std::string out;
    out.reserve(128);
    out = tarvo_core::model::json::pretty(root);
    return out;
}

tarvo_base::Result<tarvo_core::zemry::Learner, std::string> from_text(std::string_view text)
{
    // The text is parsed here first so that syntax errors and non-object roots fail with their own
    // message; the learner reader then gets the same text, not the parsed value.
    auto strict = json::parse(text);
    if (!strict)
        return tarvo_base::fail(strict.error().text);
    if (!strict->is_object())
        return tarvo_base::fail(std::string("invalid type: expected a learner object"));
    return tarvo_core::zemry::learner_from_json(text);
}

tarvo_core::zemry::Learner load(const std::filesystem::path& path)
{
    // A save still on its way to the disk is what the file is about to hold.
    auto bytes = tarvo_base::file_io::FileWriter::shared().pending(path);
    if (!bytes)
        bytes = tarvo_base::file_io::read_all(path);
    // Neither a pending save nor a readable file: the learner starts empty, with no warning.
    if (!bytes)
        return {};
    auto learner = from_text(*bytes);
    if (!learner) {
        tarvo_state::logger::named("tarvo_state::zemry_store")
            ->warn("Zemry file {} is unreadable ({}); starting afresh", path.string(),
                learner.error());
        return {};
    }
    return std::move(*learner);
}

} // namespace tarvo_state::zemry_store
