/*
 * Converts the grid look to and from JSON. The enum values and their texts are tied together by
 * position in the name tables, which writing indexes directly and reading searches, so both
 * directions share one list.
 */
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/databases/databases_json.hpp"

namespace tarvo_state::databases {

namespace json = tarvo_core::model::json;

namespace {

    // Each list must follow the order of its enum in the header; a swapped pair would change the
    // meaning of looks already saved.
    const char* const theme_names[] = { "marro", "midnight", "graphite", "paper" };
    const char* const density_names[] = { "compact", "regular", "roomy" };
    const char* const null_names[] = { "null", "NULL", "\xE2\x88\x85" };
    // Follows the order in which grid_look_to_json writes the keys; a look given as an array is
    // read by position, so this order matters there too.
    const char* const field_names[] = { "theme", "density", "null_as", "zebra", "types" };

    template <typename Enum, std::size_t N>
    json::JResult<Enum> read_enum(const json::Value& v, const char* const (&names)[N])
    {
        // An unknown name ends here as an error, so the cast sees only an index found in the list,
        // which must have one name per enum value.
        auto index = TRY(json::as_unit_enum(v, std::span<const char* const>(names, N)));
        return static_cast<Enum>(index);
    }

} // namespace

const char* grid_theme_json(GridTheme t)
{
    return theme_names[static_cast<int>(t)];
}
const char* density_json(Density d)
{
    return density_names[static_cast<int>(d)];
}
const char* null_display_json(NullDisplay n)
{
    return null_names[static_cast<int>(n)];
}

json::Out grid_look_to_json(const GridLook& look)
{
    json::Out out = json::Out::object();
    out["theme"] = grid_theme_json(look.theme);
    out["density"] = density_json(look.density);
    out["null_as"] = null_display_json(look.null_as);
    out["zebra"] = look.zebra;
    out["types"] = look.types;
    return out;
}

json::JResult<GridLook> grid_look_from_json(const json::Value& value)
{
    auto fields = TRY(json::Fields::open(value, "struct GridLook", field_names, 0));
    // Starts from the struct's defaults, and each key that is present overwrites its own field. A
    // present key with a bad value fails the whole read instead of keeping the default.
    GridLook look;
    if (auto t = TRY(json::optional(fields, "theme",
            [](const json::Value& v) { return read_enum<GridTheme>(v, theme_names); })))
        look.theme = *t;
    if (auto d = TRY(json::optional(fields, "density",
            [](const json::Value& v) { return read_enum<Density>(v, density_names); })))
        look.density = *d;
    if (auto n = TRY(json::optional(fields, "null_as",
            [](const json::Value& v) { return read_enum<NullDisplay>(v, null_names); })))
        look.null_as = *n;
    if (auto z = TRY(json::optional(fields, "zebra", json::as_bool)))
        look.zebra = *z;
    if (auto t = TRY(json::optional(fields, "types", json::as_bool)))
        look.types = *t;
    return look;
}

} // namespace tarvo_state::databases
