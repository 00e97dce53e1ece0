// The session across processes over the real Secret Service. Runs only inside the private D-Bus
// session with a throw-away gnome-keyring of tests/platform/real_keyring.sh
// (ctest: session_real_secret_service).
#include "account/sync_ledger.h"
#include "core/user_defaults.h"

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

ProcessRun runProcess(const QString& program, const QStringList& args, const QString& service) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMORA_KC_SERVICE", service);
    // A launch with a memo session pulls: it goes nowhere here.
    env.insert("LUMORA_MEMO_BASE", "http://127.0.0.1:9/memo");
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
// saved later (here by another run) is read again at the next launch.
TEST(RealSecretService, ALaunchAsksAKeychainKnownToBeEmptyOnlyOnceALogInWasSaved) {
    if (qgetenv("ZR_REAL_KEYRING") != "1")
        GTEST_SKIP() << "runs in its own keyring session: ctest -R session_real_secret_service";
    const QString service = "org.lumora.memo.empty." + QString::number(QCoreApplication::applicationPid());

    const ProcessRun first = runProcess(ZR_SESSION_PROCESS, {"launch"}, service);
    ASSERT_EQ(first.exitCode, 0);
    EXPECT_EQ(json(first.out), QJsonObject{});
    EXPECT_TRUE(first.err.contains("keychain library loaded")) << first.err.toStdString();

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
