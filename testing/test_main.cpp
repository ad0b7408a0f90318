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
// scripts/run-tests names the displays that way. Sets TEST_DISPLAY to ":<number>"; false (with
// a message) when an allotment is there but not of that form, which would otherwise leave the
// test on the shared display.
bool take_allotted_display()
{
    const char* type = std::getenv("CTEST_RESOURCE_GROUP_0");
    if (!type || std::string(type) != "displays")
        return true;
    const char* value = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
    const std::string v = value ? value : "";
    const std::string prefix = "id:x";
    const std::string number = v.compare(0, prefix.size(), prefix) == 0
        ? v.substr(prefix.size(), v.find(',') - prefix.size())
        : std::string();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(
            stderr, "test_main: ctest allotted a display as \"%s\", not id:x<number>\n", v.c_str());
        return false;
    }
    ::setenv("TEST_DISPLAY", (":" + number).c_str(), 1);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!take_allotted_display())
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
