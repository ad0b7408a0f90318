// The literal writers of every registered engine's dialect fed a hostile text as a text, a JSON
// text, a decimal, an object id, a type name, bytes, and inside arrays and documents (as a key
// too): each literal, plain, typed for a few column types and as a key, must pass the judge of
// sql_literal_oracle.hpp.

#include "db/core/driver/engine.hpp"
#include "db/core/sql/dialect.hpp"
#include "tarvo-db/tests/sql_literal_oracle.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using tarvo_db_core::core::Value;

std::vector<Value> values_of(const std::string& text)
{
    std::vector<Value> out = {
        Value::text(text),
        Value::json(text),
        Value::decimal(text),
        Value::object_id(text),
        Value::unsupported(text),
        Value::bytes(std::vector<std::uint8_t>(text.begin(), text.end())),
        Value::array({ Value::text(text), Value::decimal(text), Value::json(text) }),
        Value::array({ Value::array({ Value::text(text) }), Value::object_id(text) }),
        Value::document({ { text, Value::text(text) },
            { "k", Value::array({ Value::decimal(text), Value::object_id(text) }) } }),
    };
    if (text.size() >= sizeof(double)) {
        double f = 0;
        std::memcpy(&f, text.data(), sizeof f);
        out.push_back(Value::floating(f));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::optional<std::string>> types
        = { std::nullopt, "int4[]", "_text", "my_enum[]", "jsonb", "numeric", "Decimal(38, 10)",
              "Nullable(DateTime64(3))", "UUID", "Date", "FLOAT", "String" };
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto* engine : tarvo_db_core::driver::registered_engines()) {
        const auto& dialect = engine->dialect();
        for (const auto& value : values_of(text))
            for (const auto& type : types) {
                const std::string declared = type.value_or("");
                for (const auto& literal : { dialect.value_to_literal_typed(value, type),
                         dialect.key_literal(value, type) }) {
                    const std::string why
                        = sql_literal_oracle::judge(engine->kind, value, literal, declared);
                    if (why.empty())
                        continue;
                    std::fprintf(stderr, "%.*s, type '%s': %s\nliteral: %s\n",
                        static_cast<int>(engine->name.size()), engine->name.data(),
                        declared.c_str(), why.c_str(), literal.c_str());
                    std::abort();
                }
            }
    }
    return 0;
}
