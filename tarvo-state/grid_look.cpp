#include "tarvo-state/grid_look.hpp"

#include <array>

namespace tarvo_state::databases {

namespace json = tarvo_core::model::json;

namespace {

constexpr std::array<const char*, 4> theme_names{"marro", "midnight", "graphite", "paper"};
constexpr std::array<const char*, 3> density_names{"compact", "regular", "roomy"};
constexpr std::array<const char*, 3> null_names{"null", "NULL", "\xE2\x88\x85"};
constexpr std::array<const char*, 5> field_names{"theme", "density", "null_as", "zebra", "types"};

template <typename E, std::size_t N>
auto enum_reader(const std::array<const char*, N>& names)
{
    return [&names](const json::Value& v) -> json::JResult<E> {
        auto index = TRY(json::as_unit_enum(v, names));
        return static_cast<E>(index);
    };
}

} // namespace

json::Out grid_look_to_json(const GridLook& look)
{
    json::Out out = json::Out::object();
    out["theme"] = theme_names[static_cast<std::size_t>(look.theme)];
    out["density"] = density_names[static_cast<std::size_t>(look.density)];
    out["null_as"] = null_names[static_cast<std::size_t>(look.null_as)];
    out["zebra"] = look.zebra;
    out["types"] = look.types;
    return out;
}

json::JResult<GridLook> grid_look_from_json(const json::Value& value)
{
    auto fields = TRY(json::Fields::open(value, "struct GridLook", field_names, 0));
    GridLook look;
    look.theme = TRY(json::defaulted(fields, "theme", look.theme, enum_reader<GridTheme>(theme_names)));
    look.density = TRY(json::defaulted(fields, "density", look.density, enum_reader<Density>(density_names)));
    look.null_as = TRY(json::defaulted(fields, "null_as", look.null_as, enum_reader<NullDisplay>(null_names)));
    look.zebra = TRY(json::defaulted(fields, "zebra", look.zebra, json::as_bool));
    look.types = TRY(json::defaulted(fields, "types", look.types, json::as_bool));
    return look;
}

} // namespace tarvo_state::databases
