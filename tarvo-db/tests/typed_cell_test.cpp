// The texts typed into the grid become values by their column's type before a row operation
// writes them: booleans of a boolean column, integers, short floats and exact decimals of a
// numeric one, NULL for an empty text where the column holds none, and every other text
// unchanged.

#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

#include <cmath>

using tarvo_db::GridColumn;
using tarvo_db::typed_cell;
using tarvo_db::Value;

TEST(TypedCell, TextsBecomeValuesByTheirColumn)
{
    const GridColumn number { "n", "numeric", false, true };
    const GridColumn flag { "f", "tinyint(1)", false, true };
    const GridColumn flag_text { "f", "tinyint(1)", false, false };
    const GridColumn boolean { "b", "boolean", false, false };
    const GridColumn text { "t", "text", false, false };
    const GridColumn varchar { "v", "character varying(20)", false, false };
    const GridColumn day { "d", "date", false, false };
    const GridColumn stamp { "s", "timestamp with time zone", false, false };
    const GridColumn json { "j", "jsonb", false, false };
    const GridColumn id { "u", "uuid", false, false };
    const GridColumn updated { "x", "updated_note", false, false };
    struct Case {
        const GridColumn* column;
        std::optional<std::string> typed;
        Value value;
    };
    const Case cases[] = {
        { &number, "42", Value::integer(42) },
        { &number, "+42", Value::integer(42) },
        { &number, "-7", Value::integer(-7) },
        { &number, "00012", Value::integer(12) },
        { &number, " 5 ", Value::integer(5) },
        { &number, "1.5", Value::floating(1.5) },
        { &number, "-0.25", Value::floating(-0.25) },
        // A number a float would not write back as typed goes as its exact decimal: its
        // trailing zeros, its exponent, its digits past 15 or past 64 bits.
        { &number, "-12.50", Value::decimal("-12.50") },
        { &number, "1e3", Value::decimal("1e3") },
        { &number, ".5", Value::decimal(".5") },
        { &number, "1234567.890123456", Value::decimal("1234567.890123456") },
        { &number, "0.30000000000000004", Value::decimal("0.30000000000000004") },
        { &number, "99999999999999999999", Value::decimal("99999999999999999999") },
        { &number, "3.14159265358979323846264", Value::decimal("3.14159265358979323846264") },
        { &number, "12abc", Value::text("12abc") },
        { &number, "+-5", Value::text("+-5") },
        { &number, "1 or 1=1", Value::text("1 or 1=1") },
        // An empty text in a column that holds no empty texts is NULL; a text column keeps it.
        { &number, "", Value::null() },
        { &number, "  ", Value::null() },
        { &flag, "", Value::null() },
        { &boolean, "", Value::null() },
        { &day, "", Value::null() },
        { &stamp, "", Value::null() },
        { &json, "", Value::null() },
        { &id, "", Value::null() },
        { &text, "", Value::text("") },
        { &varchar, "", Value::text("") },
        { &updated, "", Value::text("") }, // a type named like a date is not one
        { &day, "2024-01-02", Value::text("2024-01-02") },
        { &number, std::nullopt, Value::null() },
        { &flag, "yes", Value::boolean(true) },
        { &flag, "T", Value::boolean(true) },
        { &flag, "0", Value::boolean(false) },
        { &flag, "False", Value::boolean(false) },
        { &flag, "2", Value::integer(2) },
        { &flag_text, "2", Value::text("2") },
        { &boolean, " no ", Value::boolean(false) },
        { &boolean, "maybe", Value::text("maybe") },
        { &text, "12", Value::text("12") },
        { &text, " padded ", Value::text(" padded ") },
        { nullptr, "x", Value::text("x") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(typed_cell(c.column, c.typed), c.value) << c.typed.value_or("<null>");
    for (const char* word : { "nan", "NaN", "-inf", "Infinity" }) {
        const auto v = typed_cell(&number, std::string(word));
        ASSERT_TRUE(v.get_if<double>()) << word;
        EXPECT_FALSE(std::isfinite(*v.get_if<double>())) << word;
    }
}
