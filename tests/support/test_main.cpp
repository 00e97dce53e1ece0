// Test entry: an offscreen QApplication and a throw-away home for every test.
#include "account/local_tombstones.h"
#include "account/sync_ledger.h"
#include "app/notices.h"
#include "app/toast.h"
#include "temp_home.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace {

// The process-wide stores as a fresh launch has them: what one test left there (a ledger entry, a
// pending deletion, a toast on screen, a throttled notice) must not reach the next.
void freshProcessState() {
    SyncLedger::shared() = SyncLedgerStore(SyncLedger::ledgerPath);
    LocalTombstones::reloadForTesting();
    NotifyThrottleStore::shared().reset();
    for (const QPointer<ToastWindow>& toast : std::exchange(ToastStore::windows(), {}))
        delete toast.data();
}

class TempHomePerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        home_ = std::make_unique<TempHome>();
        freshProcessState();
    }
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
    // Nothing leaves the machine: a service a test does not fake answers from a port where nothing
    // listens. Tests that fake one set its base before the base is first read.
    for (const char* name : {"LUMORA_MEMO_BASE", "LUMORA_CLOUD_BASE", "LUMORA_FEED_BASE", "LUMORA_APP_BASE",
                             "LUMORA_AI_BASE", "LUMORA_VESK_BASE", "LUMORA_IDP_BASE", "LUMORA_TR_BASE",
                             "LUMORA_REMOTE_BASE", "LUMORA_VILLAGE_BASE"})
        if (qEnvironmentVariableIsEmpty(name)) qputenv(name, "http://127.0.0.1:9");
    // The process itself also runs in a throw-away home, so nothing at start-up can touch the user's.
    TempHome processHome;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TempHomePerTest);
    return RUN_ALL_TESTS();
}
