// The main of every test binary: runs the tests, then ends the process without running static
// destructors. The core runtime's worker threads live until the process ends; a destructor run
// at exit could pull a static (a logger, a lock table) from under a task still finishing there.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
