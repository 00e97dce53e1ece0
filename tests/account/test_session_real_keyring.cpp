// The session across processes over the real Secret Service. Runs only inside the private D-Bus
// session with a throw-away gnome-keyring of tests/platform/real_keyring.sh
// (ctest: session_real_secret_service).
#include "account/sync_ledger.h"
#include "core/clock.h"
#include "core/user_defaults.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_service_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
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

namespace {

// The keyring daemon of this D-Bus session, found by its bus name.
qint64 keyringPid() {
    QProcess p;
    p.start("dbus-send",
            {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
             "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.secrets"});
    if (!p.waitForFinished(10000)) return 0;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype at = out.indexOf("uint32");
    return at < 0 ? 0 : out.mid(at + 6).trimmed().section(QRegularExpression("\\s"), 0, 0).toLongLong();
}

// Stops the keyring for as long as it lives, unless let go earlier.
class StoppedKeyring {
public:
    explicit StoppedKeyring(qint64 pid) : pid_(pid) {
        if (pid_ > 0) ::kill(pid_t(pid_), SIGSTOP);
    }
    ~StoppedKeyring() { answer(); }
    void answer() {
        if (pid_ > 0) ::kill(pid_t(std::exchange(pid_, 0)), SIGCONT);
    }

private:
    qint64 pid_;
};

} // namespace

// A launch that skipped the keychain (another keyring left the mark that it holds nothing) while the
// keyring, holding kim's session, is stopped: a log-in as lee through the log-in sticker or window
// finishes while the read is still out, and once the keyring answers, before or after the read's
// time-out, the keychain and the next launch hold lee's session alone; a log-out made after the
// log-in wins.
TEST(RealSecretService, ALogInWhileTheStoppedKeyringIsReadIsStoredWholeForTheNewAccount) {
    if (qgetenv("ZR_REAL_KEYRING") != "1")
        GTEST_SKIP() << "runs in its own keyring session: ctest -R session_real_secret_service";
    FakeServiceServer server;
    FakeMemoCloud cloud(server);
    cloud.setPassword("lee", "pw-lee");
    server.route(
        "vesk", "POST", "/api/auth/login",
        {FakeReply::json(
            200, QJsonObject{
                     {"ok", true}, {"id", "lee"}, {"token", "vt-lee"}, {"name", "이"}, {"role", "member"}})});
    const qint64 keyring = keyringPid();
    ASSERT_GT(keyring, 0) << "no keyring daemon on the session bus";

    struct Case {
        const char* name;
        const char* path;
        bool late;   // the keyring answers only past the read's time-out
        bool logOut; // the menu's log-out follows the log-in
    };
    const Case cases[] = {
        {"sticker, answered before the time-out", "sticker", false, false},
        {"sticker, answered after it", "sticker", true, false},
        {"window, answered before the time-out", "window", false, false},
        {"window, answered after it, then a log-out", "window", true, true},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString service =
            QString("org.lumora.memo.login%1.%2").arg(++run).arg(QCoreApplication::applicationPid());
        ASSERT_EQ(runProcess(ZR_SESSION_PROCESS, {"save"}, service).exitCode, 0); // kim's session
        {
            const auto defaults = userDefaults(); // the children share this test's home
            defaults->setValue("lumora.sticker.keychainEmptyFor", service);
            defaults->sync();
        }

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMORA_KC_SERVICE", service);
        for (const char* name :
             {"IDP", "MEMO", "VESK", "FEED", "CLOUD", "APP", "AI", "TR", "REMOTE", "VILLAGE"})
            env.insert(QString("LUMORA_%1_BASE").arg(name), server.serviceBase(QString(name).toLower()));
        env.insert("LUMORA_IDP_BASE", cloud.idpBase());
        env.insert("LUMORA_MEMO_BASE", cloud.memoBase());
        child.setProcessEnvironment(env);
        QStringList args{"late-login", c.path};
        if (c.logOut) args << "logout";
        StoppedKeyring stopped(keyring);
        child.start(ZR_SESSION_PROCESS, args);
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        while (!out.contains('\n') && child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            out += child.readAllStandardOutput();
        }
        EXPECT_TRUE(out.startsWith("logged-in, the keychain's read still out")) << out.toStdString();
        if (c.late) QThread::sleep(5); // past the read's 4 s
        stopped.answer();
        ASSERT_TRUE(child.waitForFinished(90000));
        out += child.readAllStandardOutput();
        ASSERT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();

        const QJsonObject lee{{"lumoraId", "lee"},
                              {"token", "vt-lee"},
                              {"name", "이"},
                              {"role", "member"},
                              {"memoOwner", "lee"}};
        const QJsonObject ran = json(QString::fromUtf8(out).section('\n', 1, 1));
        QJsonObject expected = c.logOut ? QJsonObject{} : lee;
        if (!c.logOut) expected.insert("memoToken", ran.value("memoToken"));
        EXPECT_EQ(ran, expected) << out.toStdString();
        EXPECT_TRUE(c.logOut || ran.value("memoToken").toString().startsWith("lee.")) << out.toStdString();

        const ProcessRun probe = runProcess(ZR_KEYCHAIN_PROBE, {}, service);
        ASSERT_EQ(probe.exitCode, 0);
        QJsonObject stored = expected;
        stored.insert("remoteK1", "foreign");
        EXPECT_EQ(json(probe.out), stored);
        const ProcessRun next = runProcess(ZR_SESSION_PROCESS, {"launch"}, service);
        ASSERT_EQ(next.exitCode, 0);
        EXPECT_EQ(json(next.out), expected);
    }
}

// The keyring, holding kim's whole session, is stopped before the launch (a keyring starting with the
// desktop, or one whose password the user is typing) and answers at 8 s, after the launch gave up on
// it: the run is kim's from the answer on, its log-in sticker shows kim, it pulls with kim's token
// within one pull's interval and sends the note made while it waited; a log-out made before the answer
// wins, and nothing is sent.
TEST(RealSecretService, AKeyringAnsweringAfterTheLaunchGaveUpLogsTheRunIn) {
    if (qgetenv("ZR_REAL_KEYRING") != "1")
        GTEST_SKIP() << "runs in its own keyring session: ctest -R session_real_secret_service";
    const qint64 keyring = keyringPid();
    ASSERT_GT(keyring, 0) << "no keyring daemon on the session bus";
    const QString madeMeanwhile = QStringLiteral("열쇠고리를 기다리며 쓴 메모");
    const int pullInterval = 20; // seconds

    for (const bool logOut : {false, true}) {
        SCOPED_TRACE(logOut ? "a log-out before the answer" : "nothing else happened");
        FakeServiceServer server;
        FakeMemoCloud cloud(server);
        const QString token = cloud.issueToken("kim", nowSeconds() + 3600);
        const QString service =
            QString("org.lumora.memo.slow%1.%2").arg(logOut).arg(QCoreApplication::applicationPid());
        ASSERT_EQ(runProcess(ZR_SESSION_PROCESS, {"save", token}, service).exitCode, 0);
        const auto withToken = [&](const QByteArray& method) {
            int n = 0;
            for (const ReceivedRequest& r : server.requests("memo", "/api/merge"))
                if (r.method == method && r.header("Authorization").contains(token.toUtf8())) ++n;
            return n;
        };
        const auto sentMeanwhile = [&] {
            for (const QJsonObject& item : cloud.items("kim", "sticky"))
                if (item.value("text").toString().contains(madeMeanwhile)) return true;
            return false;
        };

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMORA_KC_SERVICE", service);
        for (const char* name : {"IDP", "VESK", "FEED", "CLOUD", "APP", "AI", "TR", "REMOTE", "VILLAGE"})
            env.insert(QString("LUMORA_%1_BASE").arg(name), server.serviceBase(QString(name).toLower()));
        env.insert("LUMORA_MEMO_BASE", cloud.memoBase());
        child.setProcessEnvironment(env);
        QStringList args{"slow-keyring"};
        if (logOut) args << "logout";
        StoppedKeyring stopped(keyring);
        QElapsedTimer sinceLaunch;
        sinceLaunch.start();
        child.start(ZR_SESSION_PROCESS, args);
        ASSERT_TRUE(child.waitForStarted(10000));
        // The launch goes on while the keyring is stopped: its line comes before the keyring answers.
        QByteArray out;
        while (!out.contains('\n') && child.state() == QProcess::Running && sinceLaunch.elapsed() < 60000) {
            child.waitForReadyRead(500);
            out += child.readAllStandardOutput();
        }
        ASSERT_TRUE(out.startsWith("launched {}\n")) << out.toStdString();
        QThread::msleep(std::max<qint64>(0, 8000 - sinceLaunch.elapsed()));
        stopped.answer();
        QElapsedTimer sinceAnswer;
        sinceAnswer.start();

        if (logOut) {
            // One whole pull interval, and a little more: nothing goes out under kim's token.
            while (sinceAnswer.elapsed() < (pullInterval + 2) * 1000) {
                child.waitForReadyRead(200);
                out += child.readAllStandardOutput();
            }
            EXPECT_EQ(withToken("GET") + withToken("POST"), 0);
        } else {
            while ((withToken("GET") == 0 || !sentMeanwhile()) &&
                   sinceAnswer.elapsed() < (pullInterval + 2) * 1000) {
                child.waitForReadyRead(200);
                out += child.readAllStandardOutput();
            }
            EXPECT_GT(withToken("GET"), 0) << "no pull with the session's token within one pull's interval";
            EXPECT_TRUE(sentMeanwhile()) << "the note made while the keyring was stopped is not in the cloud";
        }
        child.closeWriteChannel();
        ASSERT_TRUE(child.waitForFinished(60000));
        out += child.readAllStandardOutput();
        ASSERT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();

        const QJsonObject kim{{"lumoraId", "kim"}, {"token", "t1"},      {"name", "김루모라"},
                              {"role", "user"},    {"memoOwner", "kim"}, {"memoToken", token}};
        const QJsonObject expected = logOut ? QJsonObject{} : kim;
        EXPECT_EQ(json(QString::fromUtf8(out).section('\n', 1, 1)), expected) << out.toStdString();
        EXPECT_EQ(QString::fromUtf8(out).section('\n', 2, 2), logOut ? "sticker: " : "sticker: kim")
            << out.toStdString();
        const ProcessRun probe = runProcess(ZR_KEYCHAIN_PROBE, {}, service);
        ASSERT_EQ(probe.exitCode, 0);
        QJsonObject stored = expected;
        stored.insert("remoteK1", "foreign");
        EXPECT_EQ(json(probe.out), stored);
    }
}
