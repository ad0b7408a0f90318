// Every test binary of the views runs with one offscreen QGuiApplication.

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // Qt reads this while constructing the application, so it comes first; the 1 overrides an
        // inherited value.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QGuiApplication refers to argc and argv for its whole life, hence static.
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = { name, nullptr };
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QGuiApplication> app_;
};

// googletest takes ownership and deletes it.
[[maybe_unused]] testing::Environment* const qt_environment
    = testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
