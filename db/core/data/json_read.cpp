#include "db/core/data/json_read.hpp"

namespace tarvo_db_core::data {

bool json_nesting_exceeds(std::string_view text, std::size_t max_depth)
{
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

tarvo_base::Result<nlohmann::json, std::string> read_json(
    std::string_view text, std::size_t max_depth)
{
    if (json_nesting_exceeds(text, max_depth))
        return tarvo_base::fail("nesting deeper than " + std::to_string(max_depth) + " levels");
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // The reader's own words, without its "[json.exception.parse_error.101] " tag.
        std::string what = e.what();
        if (what.starts_with("[json.exception."))
            if (const auto close = what.find("] "); close != std::string::npos)
                what.erase(0, close + 2);
        return tarvo_base::fail(std::move(what));
    }
}

} // namespace tarvo_db_core::data
