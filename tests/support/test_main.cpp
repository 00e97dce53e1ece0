// Test entry: an offscreen QApplication and a throw-away home for every test.
#include "temp_home.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace {
class TempHomePerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { home_ = std::make_unique<TempHome>(); }
    void OnTestEnd(const testing::TestInfo&) override { home_.reset(); }
    std::unique_ptr<TempHome> home_;
};
} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The client uses the system proxy: a proxy of the machine running the tests must not carry the
    // calls meant for the fake server on 127.0.0.1. Tests that want a proxy set their own.
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        qunsetenv(name);
    // The process itself also runs in a throw-away home, so nothing at start-up can touch the user's.
    TempHome processHome;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TempHomePerTest);
    return RUN_ALL_TESTS();
}
