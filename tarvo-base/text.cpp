#include "tarvo-base/text.hpp"

#include "tarvo-base/utf8.hpp"

namespace tarvo_base::text {

std::string_view trim_ascii_start(std::string_view text)
{
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view trim_ascii_end(std::string_view text)
{
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trim_ascii(std::string_view text)
{
    return trim_ascii_end(trim_ascii_start(text));
}

std::size_t white_space_length(std::string_view text, std::size_t offset)
{
    const auto d = utf8::decode(text, offset);
    return d.length != 0 && is_white_space(d.code_point) ? d.length : 0;
}

std::string_view trim_start(std::string_view text)
{
    std::size_t begin = 0;
    while (std::size_t n = white_space_length(text, begin))
        begin += n;
    return text.substr(begin);
}

std::string_view trim_end(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = utf8::previous_start(text, end);
        if (white_space_length(text, start) != end - start)
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text)
{
    return trim_end(trim_start(text));
}

} // namespace tarvo_base::text
