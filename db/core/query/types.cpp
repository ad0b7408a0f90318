/*
 * Names two enums and keeps the optional extras of a QueryResult as keys of one JSON object. The
 * setters create that object on first use through ensure, and those that withdraw a key use
 * remove_key, which discards the object along with its last key. The getters test that a key is
 * there and has the expected type before they read it, so a misfit reads as absent or false
 * instead of throwing.
 */
#include "db/core/query/types.hpp"

namespace tarvo_db_core::query {

const char* execution_classification_name(ExecutionClassification c)
{
    switch (c) {
    case ExecutionClassification::Metadata:
        return "Metadata";
    case ExecutionClassification::Read:
        return "Read";
    case ExecutionClassification::Write:
        return "Write";
    case ExecutionClassification::Destructive:
        return "Destructive";
    case ExecutionClassification::Admin:
        return "Admin";
    case ExecutionClassification::AdminSafe:
        return "AdminSafe";
    case ExecutionClassification::AdminDestructive:
        return "AdminDestructive";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. The
    // switch has no default, so compilers can warn about an enumerator without a name.
    return "";
}

const char* column_kind_name(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Timestamp:
        return "Timestamp";
    case ColumnKind::Float:
        return "Float";
    case ColumnKind::Integer:
        return "Integer";
    case ColumnKind::Text:
        return "Text";
    case ColumnKind::Unknown:
        return "Unknown";
    }
    return "";
}

namespace {

    // The key may be missing, but metadata that is present has to be an object, as erasing by key
    // throws on other JSON types.
    void remove_key(std::optional<nlohmann::json>& metadata, const char* key)
    {
        if (!metadata)
            return;
        metadata->erase(key);
        if (metadata->empty())
            metadata.reset();
    }

    // The reference points into the optional and dies when remove_key resets it, so finish
    // removals before taking it.
    nlohmann::json& ensure(std::optional<nlohmann::json>& metadata)
    {
        if (!metadata)
            metadata = nlohmann::json::object();
        return *metadata;
    }

} // namespace

void QueryResult::set_rows_truncated(bool truncated)
{
    // False is stored as a missing key, so a result with no other extras goes back to having no
    // metadata.
    if (truncated)
        ensure(metadata)["rows_truncated"] = true;
    else
        remove_key(metadata, "rows_truncated");
}

bool QueryResult::rows_truncated() const
{
    // contains() must come first: on a const object, operator[] with a missing key is undefined
    // behaviour.
    return metadata && metadata->contains("rows_truncated")
        && (*metadata)["rows_truncated"] == true;
}

void QueryResult::set_total_rows(std::uint64_t count)
{
    ensure(metadata)["total_rows"] = count;
}

std::optional<std::uint64_t> QueryResult::total_rows() const
{
    // A count written by set_total_rows is stored as unsigned; a negative number, a fraction or a
    // text under this key gives no count.
    if (!metadata || !metadata->contains("total_rows")
        || !(*metadata)["total_rows"].is_number_unsigned())
        return std::nullopt;
    return (*metadata)["total_rows"].get<std::uint64_t>();
}

void QueryResult::set_sort_offer(const SortOffer& offer)
{
    // nlohmann reads a list of pairs that each start with a string as an object, so this stores
    // two named members and not nested arrays.
    ensure(metadata)["sort_offer"] = { { "columns", offer.columns }, { "refusal", offer.refusal } };
}

std::optional<SortOffer> QueryResult::sort_offer() const
{
    if (!metadata || !metadata->is_object())
        return std::nullopt;
    const auto it = metadata->find("sort_offer");
    if (it == metadata->end() || !it->is_object())
        return std::nullopt;
    SortOffer out;
    // Reads leniently: entries that are not strings are skipped, and a missing member leaves its
    // field empty while the offer itself is still returned.
    if (const auto named = it->find("columns"); named != it->end() && named->is_array())
        for (const auto& c : *named)
            if (c.is_string())
                out.columns.push_back(c.get<std::string>());
    if (const auto refusal = it->find("refusal"); refusal != it->end() && refusal->is_string())
        out.refusal = refusal->get<std::string>();
    return out;
}

void QueryResult::push_additional_result(QueryResult other)
{
    // The nested results are taken out before `other` is moved into the list. Pushing B that
    // carries C and D onto a list holding A gives A, B, C, D. Only one level is unpacked, which is
    // enough when the carried list was itself built by this method.
    auto nested = std::move(other.additional_results);
    other.additional_results.clear();
    additional_results.push_back(std::move(other));
    for (auto& r : nested)
        additional_results.push_back(std::move(r));
}

void QueryResult::set_server_notices(std::vector<ServerNotice> notices)
{
    if (notices.empty()) {
        remove_key(metadata, "server_notices");
        return;
    }
    auto arr = nlohmann::json::array();
    for (auto& n : notices)
        arr.push_back(
            { { "severity", std::move(n.severity) }, { "message", std::move(n.message) } });
    ensure(metadata)["server_notices"] = std::move(arr);
}

void QueryResult::set_notifications(std::vector<ServerNotification> kept, std::uint64_t dropped)
{
    // Both keys are cleared first so that a second call leaves nothing of the one before, such as
    // an old dropped count when nothing is dropped now.
    remove_key(metadata, "notifications");
    remove_key(metadata, "notifications_dropped");
    // With nothing kept but 5 dropped the method goes on, and writes an empty list beside the
    // count.
    if (kept.empty() && dropped == 0)
        return;
    auto arr = nlohmann::json::array();
    for (auto& n : kept)
        arr.push_back({ { "channel", std::move(n.channel) }, { "payload", std::move(n.payload) },
            { "pid", n.pid } });
    auto& meta = ensure(metadata);
    meta["notifications"] = std::move(arr);
    if (dropped > 0)
        meta["notifications_dropped"]
            = { { "count", dropped }, { "text", dropped_notifications_text(dropped) } };
}

std::string dropped_notifications_text(std::uint64_t dropped)
{
    return core::thousands(dropped)
        + (dropped == 1 ? " older notification was dropped" : " older notifications were dropped");
}

void encode_unsupported_types(
    std::optional<nlohmann::json>& metadata, std::set<std::string> type_names)
{
    // An empty name tells the reader nothing. If no other name is left, metadata stays untouched,
    // including a list recorded earlier.
    type_names.erase(std::string());
    if (type_names.empty())
        return;
    auto arr = nlohmann::json::array();
    for (const auto& n : type_names)
        arr.push_back(n);
    ensure(metadata)["unsupported_types"] = std::move(arr);
}

} // namespace tarvo_db_core::query
