#include "tarvo-db/ops/key_grid.hpp"

#include "tarvo-base/utf8.hpp"

#include <cstdint>

namespace tarvo_db::ops {

namespace {

    namespace query = tarvo_db_core::query;

    query::ColumnMeta column(const char* name, const char* type, bool key, bool numeric)
    {
        query::ColumnMeta m;
        m.name = name;
        m.type_name = type;
        m.primary_key = key;
        m.kind = numeric ? query::ColumnKind::Integer : query::ColumnKind::Text;
        return m;
    }

    namespace utf8 = tarvo_base::utf8;

    // The quoted form: every byte accounted for, a valid character kept unless it would be
    // read as a quote, an escape or a control.
    std::string quoted_key_name(std::string_view name)
    {
        static constexpr char hex[] = "0123456789abcdef";
        std::string out = "\"";
        out.reserve(name.size() + 8);
        auto escaped = [&](unsigned char byte) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        };
        for (std::size_t i = 0; i < name.size();) {
            const auto d = utf8::decode(name, i);
            const auto byte = static_cast<unsigned char>(name[i]);
            // A malformed byte reads as U+FFFD of one byte; the character itself takes three.
            if (d.code_point == utf8::REPLACEMENT && d.length == 1)
                escaped(byte);
            else if (byte == '\\' || byte == '"')
                out.append({ '\\', static_cast<char>(byte) });
            else if (byte < 0x20 || byte == 0x7F)
                escaped(byte);
            else
                out.append(name.substr(i, d.length));
            i += d.length;
        }
        out += '"';
        return out;
    }

} // namespace

std::string shown_key_name(std::string_view name)
{
    return utf8::is_valid(name) ? std::string(name) : quoted_key_name(name);
}

Grid key_grid(const std::vector<tarvo_db_core::core::KeyEntry>& keys, std::uint64_t elapsed_ms)
{
    query::QueryResult shape;
    shape.columns = { column("key", "string", true, false), column("type", "string", false, false),
        column("ttl", "int", false, true), column("size", "bytes", false, true) };
    Grid g = grid(std::move(shape));
    g.values.reserve(keys.size());
    for (const auto& k : keys) {
        g.values.begin_row();
        if (utf8::is_valid(k.key))
            g.values.put_text(k.key);
        else
            g.values.put_text(quoted_key_name(k.key));
        if (k.type)
            g.values.put_text(tarvo_db_core::core::key_type_name(*k.type));
        else
            g.values.put_null();
        if (k.ttl)
            g.values.put_int(*k.ttl);
        else
            g.values.put_null();
        if (k.size && *k.size <= static_cast<std::uint64_t>(INT64_MAX))
            g.values.put_int(static_cast<std::int64_t>(*k.size));
        else
            g.values.put_null();
        g.values.end_row();
    }
    g.elapsed_ms = elapsed_ms;
    return g;
}

} // namespace tarvo_db::ops
