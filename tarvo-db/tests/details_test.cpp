// Which column types are searched as text.

#include "tarvo-db/details/details.hpp"

#include <gtest/gtest.h>

TEST(TableDetails, TextTypes)
{
    for (const char* yes : { "character varying(255)", "VARCHAR2(20)", "enum('a','b')",
             "Nullable(String)", "hstore", "", "  text  ", "uuid", "jsonb" })
        EXPECT_TRUE(tarvo_db::details::text_type(yes)) << yes;
    for (const char* no : { "timestamp with time zone", "tinyint(1)", "Enum8('a' = 1)", "tsvector",
             "NUMERIC(10,2)", "bytea", "int4", "boolean" })
        EXPECT_FALSE(tarvo_db::details::text_type(no)) << no;
}
