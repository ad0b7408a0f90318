/*
 * Writes an element id as text, appending its parts to the caller's string; to_string wraps the
 * same path.
 */
#include "ui/element.hpp"

#include <charconv>

namespace ui {

namespace {

    template <class N> void append_number(std::string& out, N n)
    {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
        (void)ec; // 24 characters hold any 64-bit number
        out.append(buf, end);
    }

} // namespace

std::string ElementId::to_string() const
{
    std::string s;
    append_to(s);
    return s;
}

void ElementId::append_to(std::string& out) const
{
    out += name;
    if (number) {
        out += '#';
        append_number(out, *number);
    }
    // The segment is written only along with an entity: name "row", entity 7 and segment "label"
    // give "row@7/label".
    if (entity) {
        out += '@';
        append_number(out, *entity);
        if (!segment.empty()) {
            out += '/';
            out += segment;
        }
    }
}

} // namespace ui
