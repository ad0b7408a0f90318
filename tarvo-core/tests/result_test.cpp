/*
 * Checks that TRY yields the value of a success and returns the first error to the caller, in
 * functions with a value and without one.
 */
#include "tarvo-base/result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tarvo_base::Result;

Result<int, std::string> parse_digit(char c)
{
    if (c < '0' || c > '9')
        return tarvo_base::fail(std::string("not a digit"));
    return c - '0';
}

Result<int, std::string> add_digits(char a, char b)
{
    int x = TRY(parse_digit(a));
    int y = TRY(parse_digit(b));
    return x + y;
}

Result<void, std::string> check_digit(char c)
{
    TRY(parse_digit(c));
    return {};
}

TEST(Result, TryPropagatesFirstErrorAndYieldsValues)
{
    EXPECT_EQ(add_digits('3', '4').value(), 7);
    EXPECT_EQ(add_digits('x', '4').error(), "not a digit");
    // The first digit passes here, so the error comes from the second TRY.
    EXPECT_EQ(add_digits('3', 'y').error(), "not a digit");
    EXPECT_TRUE(check_digit('1').has_value());
    EXPECT_FALSE(check_digit('z').has_value());
}

} // namespace
