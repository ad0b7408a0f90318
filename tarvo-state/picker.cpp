/*
 * Tests one row against a typed query: the row's fields become one lower-case text, in which each
 * word is looked up separately.
 */
#include "tarvo-state/picker.hpp"

#include "tarvo-core/model/text.hpp"
#include "tarvo-state/text.hpp"

namespace tarvo_state::picker {

bool matches(std::string_view query, const std::vector<std::string>& fields)
{
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            joined += ' ';
        // The space before it keeps a word from matching across two fields: "bc" does not match
        // "ab" and "cd".
        joined += fields[i];
    }
    const std::string hay = text::lower(joined);
    for (auto word : tarvo_core::model::split_white_space(query))
        if (hay.find(text::lower(word)) == std::string::npos)
            return false;
    return true;
}

} // namespace tarvo_state::picker
