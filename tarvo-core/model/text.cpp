#include "tarvo-core/model/text.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

namespace tarvo_core::model {

std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = tarvo_base::utf8::decode(text, at);
        if (tarvo_base::text::is_white_space(c.code_point)) {
            if (start != std::string_view::npos)
                pieces.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += c.length;
    }
    if (start != std::string_view::npos)
        pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace tarvo_core::model
