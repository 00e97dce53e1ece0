// The session across processes over the real Secret Service. Runs only inside the private D-Bus
// session with a throw-away gnome-keyring of tests/platform/real_keyring.sh
// (ctest: session_real_secret_service).
#include "account/sync_ledger.h"
#include "core/clock.h"
#include "core/user_defaults.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_service_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct ProcessRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProcessRun runProcess(const QString& program, const QStringList& args, const QString& service,
                      const QString& memoBase = "http://127.0.0.1:9/memo") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMORA_KC_SERVICE", service);
    // A launch with a memo session pulls: it goes nowhere unless the test serves it.
    env.insert("LUMORA_MEMO_BASE", memoBase);
    env.insert("LUMORA_REMOTE_BASE", "http://127.0.0.1:9/remote");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError())};
}

QJsonObject json(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

TEST(RealSecretService, SessionSavedInOneProcessLoadsAtTheNextLaunchAndLogOutKeepsForeignKeysAndTheLedger) {
    if (qgetenv("ZR_REAL_KEYRING") != "1")
        GTEST_SKIP() << "runs in its own keyring session: ctest -R session_real_secret_service";
    const QString service = "org.lumora.memo.session." + QString::number(QCoreApplication::applicationPid());

    ASSERT_EQ(runProcess(ZR_SESSION_PROCESS, {"save"}, service).exitCode, 0);
    const QJsonObject session{{"lumoraId", "kim"}, {"token", "t1"},      {"name", "김루모라"},
                              {"role", "user"},    {"memoOwner", "kim"}, {"memoToken", "kim.4102444800.sig"}};

    const ProcessRun launch = runProcess(ZR_SESSION_PROCESS, {"launch"}, service);
    ASSERT_EQ(launch.exitCode, 0);
    EXPECT_EQ(json(launch.out), session);

    ASSERT_EQ(runProcess(ZR_SESSION_PROCESS, {"logout"}, service).exitCode, 0);
    const ProcessRun probe = runProcess(ZR_KEYCHAIN_PROBE, {}, service);
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_EQ(json(probe.out), (QJsonObject{{"remoteK1", "foreign"}}));

    const ProcessRun relaunch = runProcess(ZR_SESSION_PROCESS, {"launch"}, service);
    EXPECT_EQ(json(relaunch.out), QJsonObject{});

    QFile ledger(SyncLedger::ledgerPath()); // the children share this test's home
    ASSERT_TRUE(ledger.open(QIODevice::ReadOnly));
    // The log-out leaves the ledger with its account, for that account's next log-in.
    EXPECT_EQ(QJsonDocument::fromJson(ledger.readAll()).object().value("owner").toString(), "kim");
}

// A logged-out user's launch does not open the keychain once a launch has found it empty; a log-in
// saved later (here by another run) is read again at the next launch. A keyring holding nothing of
// ours is told so by a search, without libsecret (and its encrypted session).
TEST(RealSecretService, ALaunchAsksAKeychainKnownToBeEmptyOnlyOnceALogInWasSaved) {
    if (qgetenv("ZR_REAL_KEYRING") != "1")
        GTEST_SKIP() << "runs in its own keyring session: ctest -R session_real_secret_service";
    const QString service = "org.lumora.memo.empty." + QString::number(QCoreApplication::applicationPid());
    const auto marked = [&] {
        const auto defaults = userDefaults();
        defaults->sync();
        return defaults->value("lumora.sticker.keychainEmptyFor").toString() == service;
    };

    const ProcessRun first = runProcess(ZR_SESSION_PROCESS, {"launch"}, service);
    ASSERT_EQ(first.exitCode, 0);
    EXPECT_EQ(json(first.out), QJsonObject{});
    EXPECT_TRUE(first.err.contains("keychain library not loaded")) << first.err.toStdString();
    EXPECT_TRUE(marked()) << "the search found nothing";

    const ProcessRun second = runProcess(ZR_SESSION_PROCESS, {"launch"}, service);
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ(json(second.out), QJsonObject{});
    EXPECT_TRUE(second.err.contains("keychain library not loaded")) << second.err.toStdString();

    ASSERT_EQ(runProcess(ZR_SESSION_PROCESS, {"save"}, service).exitCode, 0);
    const ProcessRun third = runProcess(ZR_SESSION_PROCESS, {"launch"}, service);
    ASSERT_EQ(third.exitCode, 0);
    EXPECT_EQ(json(third.out).value("lumoraId").toString(), "kim");
    EXPECT_TRUE(third.err.contains("keychain library loaded")) << third.err.toStdString();
}

// A launch that met another, empty keyring (a session bus of its own, a keyring not yet up) left the
// mark that the keychain holds nothing: the next launch still skips it until its first paint, then
// reads it and is logged in; the launch after that reads it at once.
TEST(RealSecretService, ASessionStoredInTheKeyringIsReadThoughAnotherKeyringLeftTheEmptyMark) {
    if (qgetenv("ZR_REAL_KEYRING") != "1")
        GTEST_SKIP() << "runs in its own keyring session: ctest -R session_real_secret_service";
    const QString service = "org.lumora.memo.marked." + QString::number(QCoreApplication::applicationPid());
    ASSERT_EQ(runProcess(ZR_SESSION_PROCESS, {"save"}, service).exitCode, 0);
    {
        const auto defaults = userDefaults(); // the children share this test's home
        defaults->setValue("lumora.sticker.keychainEmptyFor", service);
        defaults->sync();
    }

    const ProcessRun drawn = runProcess(ZR_SESSION_PROCESS, {"drawn"}, service);
    ASSERT_EQ(drawn.exitCode, 0);
    EXPECT_EQ(json(drawn.out).value("memoOwner").toString(), "kim") << drawn.out.toStdString();
    EXPECT_EQ(json(drawn.out).value("lumoraId").toString(), "kim");

    const ProcessRun next = runProcess(ZR_SESSION_PROCESS, {"launch"}, service);
    ASSERT_EQ(next.exitCode, 0);
    EXPECT_EQ(json(next.out).value("memoOwner").toString(), "kim") << next.out.toStdString();
}

// The same mark, and a launch from the remote sticker's link: the sticker reads the keychain during
// the launch, which is no change of session. The run takes the stored session and pulls with it.
TEST(RealSecretService, ALaunchFromTheRemoteLinkTakesTheStoredSessionThoughAnotherKeyringLeftTheEmptyMark) {
    if (qgetenv("ZR_REAL_KEYRING") != "1")
        GTEST_SKIP() << "runs in its own keyring session: ctest -R session_real_secret_service";
    const QString service = "org.lumora.memo.remote." + QString::number(QCoreApplication::applicationPid());
    FakeServiceServer server;
    FakeMemoCloud cloud(server);
    const QString token = cloud.issueToken("kim", nowSeconds() + 3600);
    ASSERT_EQ(runProcess(ZR_SESSION_PROCESS, {"save", token}, service).exitCode, 0);
    {
        const auto defaults = userDefaults(); // the children share this test's home
        defaults->setValue("lumora.sticker.keychainEmptyFor", service);
        defaults->sync();
    }

    const ProcessRun remote = runProcess(ZR_SESSION_PROCESS, {"remote"}, service, cloud.memoBase());
    ASSERT_EQ(remote.exitCode, 0) << remote.err.toStdString();
    EXPECT_EQ(json(remote.out).value("lumoraId").toString(), "kim") << remote.out.toStdString();
    EXPECT_EQ(json(remote.out).value("memoToken").toString(), token);
    bool pulled = false;
    for (const ReceivedRequest& r : server.requests("memo", "/api/merge"))
        pulled = pulled || (r.method == "GET" && r.header("Authorization").contains(token.toUtf8()));
    EXPECT_TRUE(pulled) << "the run syncs with the session it took";
}
