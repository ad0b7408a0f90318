/*
 * Tallies everything an import skips but keeps only the first few names, shortened, so a notice
 * stays one line however many were skipped.
 */
#include "tarvo-core/import/left_out.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>

namespace tarvo_core::import {

void LeftOut::add(std::string_view name)
{
    // Counted before the early return, so seven names give four kept and "and 3 more".
    ++count;
    if (names.size() >= KEPT)
        return;
    const std::string_view cut = tarvo_base::text::first_chars(name, NAME_CHARS);
    names.push_back(std::string(cut) + (cut.size() < name.size() ? "\u2026" : ""));
}

std::string LeftOut::listed() const
{
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : ", ") + tarvo_base::text::printable(names[i]);
    if (count > names.size())
        out += fmt::format(" and {} more", count - names.size());
    return out;
}

} // namespace tarvo_core::import
