// One QApplication for the whole program, made before the first test and
// kept to the end, on the offscreen platform (set by the test's
// environment; set here too so running the program by hand needs no
// display). Each test starts in the light look with the default theme.
#include "tests/ui/KitTestSupport.hpp"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "tolvane-widget-tests";
        static char* argv[] = {name, nullptr};
        application_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete application_;
        application_ = nullptr;
    }

private:
    QApplication* application_ = nullptr;
};

const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
