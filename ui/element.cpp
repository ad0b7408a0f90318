#include "ui/element.hpp"

namespace ui {

std::string ElementId::to_string() const
{
    std::string s = name;
    if (number)
        s += "#" + std::to_string(*number);
    if (entity)
        s += "@" + std::to_string(*entity) + (segment.empty() ? "" : "/" + segment);
    return s;
}

} // namespace ui
