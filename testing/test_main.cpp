// The main of every test binary: points TEST_DISPLAY at the X display ctest allotted to this
// test, runs the tests, then ends the process without running static destructors. The core
// runtime's worker threads live until the process ends; a destructor run at exit could pull a
// static (a logger, a lock table) from under a task still finishing there.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// ctest hands a test that asks for a "displays" resource (the x11 tests, see cmake/Torvane.cmake)
// the display it allotted as CTEST_RESOURCE_GROUP_0_DISPLAYS="id:x<number>,slots:1";
// scripts/run-tests names the displays that way. Returns ":<number>", or empty without one.
std::string allotted_display()
{
    const char* count = std::getenv("CTEST_RESOURCE_GROUP_COUNT");
    const char* type = std::getenv("CTEST_RESOURCE_GROUP_0");
    const char* value = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
    if (!count || std::string(count) == "0" || !type || std::string(type) != "displays" || !value)
        return {};
    const std::string v = value;
    const std::string prefix = "id:x";
    if (v.compare(0, prefix.size(), prefix) != 0)
        return {};
    const std::string number = v.substr(prefix.size(), v.find(',') - prefix.size());
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return ":" + number;
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::string display = allotted_display(); !display.empty())
        ::setenv("TEST_DISPLAY", display.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
