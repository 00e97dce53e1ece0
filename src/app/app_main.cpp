#include "app/app_main.h"

#include "app/app_delegate.h"
#include "app/notices.h"
#include "app/qt_translations.h"
#include "app/quit.h"
#include "app/single_instance.h"
#include "core/app_paths.h"
#include "core/data_folder_lock.h"
#include "core/error_log.h"
#include "core/keychain.h"
#include "core/palette.h"
#include "core/user_notice.h"
#include "modes/mode_tables.h"
#include "notes/plain_text_widgets.h"
#include "notes/sticky_controller.h"
#include "platform/large_pages.h"
#include "platform/program_launch.h"
#include "platform/quit_signals.h"
#include "platform/secret_store.h"
#include "platform/system_log.h"
#include "update/update_trial.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSessionManager>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <xcb/xcb.h>

namespace {

bool hasArgument(int argc, char** argv, const char* want) {
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], want) == 0) return true;
    return false;
}

// The self-test builds real notes and turns the event loop while it waits; its debounced saves must
// land in a throw-away folder, never on the user's notes or settings.
std::unique_ptr<QTemporaryDir> isolateFromUserFiles() {
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid()) return dir;
    qputenv("XDG_DATA_HOME", (dir->path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir->path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (dir->path() + "/cache").toUtf8());
    return dir;
}

// The URL the desktop hands over when a zovidarodode:// link is opened; empty for a plain start.
QString urlArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QStringLiteral("zovidarodode:"), Qt::CaseInsensitive)) return arg;
    }
    return QString();
}

// The argument after `flag`, or nothing.
std::optional<QString> argumentAfter(int argc, char** argv, const char* flag) {
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], flag) == 0) return QString::fromLocal8Bit(argv[i + 1]);
    return std::nullopt;
}

// Started from the desktop, nobody reads stderr: what stops a launch is said in a window too.
void showRefusal(const QString& message) {
    systemLog(message);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("루모라 스티커"), QString());
    setPlainMessageText(box, message);
    box.exec();
}

// Whether the display takes no new connection: it went away, or does not answer within a few
// seconds. Asked at the exit, only of a broken connection, so it never holds up a working program.
bool displayRefusesConnections(const QByteArray& display) {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> refused = answer->get_future();
    std::thread([answer, display] {
        xcb_connection_t* fresh = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        const bool failed = xcb_connection_has_error(fresh) != 0;
        xcb_disconnect(fresh);
        answer->set_value(failed);
    }).detach();
    return refused.wait_for(std::chrono::seconds(3)) != std::future_status::ready || refused.get();
}

QString userName(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid)) return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

QString shellWord(const QString& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (plain.match(word).hasMatch()) return word;
    QString quoted = word;
    return QLatin1Char('\'') + quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// What stops a launch on a folder of another user's, and what gives it back: a user whose folder
// root took (an earlier run through sudo -E) gets it back with one command; anyone else runs the
// program as the folder's owner.
QString foreignFolderMessage(const QString& path) {
    struct stat st {};
    const uid_t owner = ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
    const uid_t self = ::geteuid();
    if (owner == 0 && self != 0)
        return QStringLiteral(
                   "메모 폴더를 열 수 없습니다. %1 의 주인이 %2 이어서(관리자 권한으로 실행했을 때 "
                   "생긴 것일 수 있습니다) 메모를 저장할 수 없습니다.\n터미널에서 이 명령으로 "
                   "되돌린 뒤 다시 여세요:\nsudo chown -R %3: %4")
            .arg(path, userName(owner), userName(self), shellWord(path));
    return QStringLiteral("메모 폴더가 다른 사용자의 것이어서 열지 않습니다. 이대로 열면 그 사용자가 자기 "
                          "메모를 저장할 수 없게 됩니다.\n%1 (주인: %2)\n루모라 스티커는 그 폴더의 주인인 "
                          "%2 사용자로 실행하세요.")
        .arg(path, userName(owner));
}

// The box needs a display, and a launch refused for another user's folders must leave nothing in that
// user's home: the application built for it keeps its settings and caches in a folder of its own that
// goes with it, registers with no session manager, and gives libdbus a session bus address that leads
// nowhere, so that it does not start a bus for the display (which writes ~/.dbus).
int refuseForeignFolder(int argc, char** argv, const QString& path) {
    const QString message = foreignFolderMessage(path);
    const QByteArray home = qgetenv("HOME");
    if (!qEnvironmentVariableIsSet("XAUTHORITY") && !home.isEmpty())
        qputenv("XAUTHORITY", home + "/.Xauthority");
    QTemporaryDir aside(QStringLiteral("/tmp/zovidarodode-refused-XXXXXX"));
    if (aside.isValid()) {
        const QByteArray dir = QFile::encodeName(aside.path());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
            qputenv(name, dir);
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir + "/no-session-bus");
        qunsetenv("SESSION_MANAGER");
    }
    QApplication app(argc, argv);
    showRefusal(message);
    return 2;
}

} // namespace

int appMain(int argc, char** argv, const SelfTestAdjust& adjustSelfTest) {
    void* const heapAtStart = heapEnd();
    const bool selfTest = hasArgument(argc, argv, "--selftest");
    const bool terminalDemo = !selfTest && hasArgument(argc, argv, "--터미널데모");
    std::unique_ptr<QTemporaryDir> scratch;
    if (selfTest) {
        scratch = isolateFromUserFiles();
        // Nothing of the self-test may read or write the user's keychain either.
        KC::use(std::make_shared<MemorySecretStore>());
    }

    const bool runsTheApplication = !selfTest && !terminalDemo;
    const QString program = QFileInfo(qEnvironmentVariable("APPIMAGE")).canonicalFilePath();
    const qint64 self = QCoreApplication::applicationPid();
    // These checks come before anything that connects to the display or writes outside the data
    // folder: a release that dies while building its application is still put back, and a refused
    // launch leaves nothing behind.
    if (runsTheApplication) {
        // Nothing is written in another user's folders (root with a user's folders through sudo -E):
        // a file left there would be one the user cannot write, and their notes would be lost. Files
        // of another's inside the user's own folder are read and replaced as usual.
        const QString foreign = DataFolderLock::belongingToAnother(AppPaths::appDataDir(), {});
        if (!foreign.isEmpty()) return refuseForeignFolder(argc, argv, foreign);
        // A new version on trial whose run ended without proving itself is put back first of all,
        // before anything that could fail again on the way (the display, the waits below, the delegate).
        const UpdateTrials::StartStep step =
            UpdateTrials::atStart(UpdateTrials::defaultPath(), program, self, ErrorLog::peekCrashMark());
        if (step.kind == UpdateTrials::StartStep::Kind::restartPrevious) {
            ProgramLaunch::start(program);
            return 0;
        }
    }

    // The display the application connects to: Qt's own argument (taken out of argv below), else the
    // environment's.
    const QByteArray display =
        argumentAfter(argc, argv, "-display").value_or(qEnvironmentVariable("DISPLAY")).toLocal8Bit();
    // Window images in our own heap rather than a shared segment each: with many notes the heap can
    // then sit in large pages (below). Notes are small, so sending their images costs little. Read
    // when the display connection opens; the shells a note starts must not inherit it.
    const bool sharedImagesOff = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (sharedImagesOff) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    if (sharedImagesOff) qunsetenv("QT_XCB_NO_MITSHM");
    QApplication::setApplicationName(QStringLiteral("ZovidaRodode"));
    QApplication::setWindowIcon(applicationWindowIcon());
    QApplication::setOrganizationName(QStringLiteral("ZovidaRodode"));
    QApplication::setApplicationVersion(QStringLiteral(ZR_APP_VERSION));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    installQtTranslations(app); // Qt's own texts (context menus, dialogs) in Korean too
    // The painter splits some fills over Qt's shared worker threads (the header symbols at launch):
    // let them end soon after, instead of idling on for Qt's default half minute.
    QThreadPool::globalInstance()->setExpiryTimeout(2000);
    // Declared after the application object and before the single instance and the delegate, so it
    // ends the process once those are gone, before the application object's teardown.
    struct EndProcess {
        std::optional<int> code;
        ~EndProcess() {
            if (code) endProcess(*code);
        }
    } end;

    // The floors below speak to the user through these.
    UserNotice::setAlertSink([](const QString& message) { notify(message); });
    UserNotice::setToastSink([](const QString& message, double seconds) {
        QMetaObject::invokeMethod(
            qApp, [message, seconds] { showToast(message, seconds); }, Qt::QueuedConnection);
    });

    // The self-test and the terminal demonstration work in their own folders and never meet the
    // running application. Declared before the delegate: the lock is let go only after the quit save.
    std::unique_ptr<SingleInstance> instance;
    const QString url = urlArgument(argc, argv);
    if (runsTheApplication) {
        instance = std::make_unique<SingleInstance>(SingleInstance::defaultSocketPath());
        const SingleInstance::Role role = instance->start(url, 15000);
        // A launch that does not run the application is never left named as the run on trial.
        if (role != SingleInstance::Role::primary)
            UpdateTrials::standAside(UpdateTrials::defaultPath(), self);
        switch (role) {
        case SingleInstance::Role::handedOver:
            return 0;
        case SingleInstance::Role::failed:
            showRefusal(QStringLiteral("이미 실행 중인 루모라 스티커가 응답하지 않아 열 수 없습니다.\n") +
                        instance->errorString());
            return 2;
        case SingleInstance::Role::primary:
            break;
        }
    }

    // One writer of the data folder: a process that hands over (an update, a move) keeps it, saving
    // what is typed, until it ends; one that runs on (another login's copy, one started under another
    // runtime folder, whose single instance this launch cannot see) keeps it, and this launch says so
    // at once and ends. Only the running instance takes it: a launch that is handing its URL over
    // must not hold it, or the instance it waits for would take it for another copy and turn away.
    // Declared after the single instance and before the delegate: let go after the quit save, and
    // before the instance, so a launch that takes the instance never finds it held by a quitting copy.
    DataFolderLock writer;
    if (instance) {
        const DataFolderLock::Outcome outcome = writer.acquire(AppPaths::appDataDir(), 30000);
        if (outcome == DataFolderLock::Outcome::heldByRunning ||
            outcome == DataFolderLock::Outcome::heldByLeaving) {
            // Not this run's failure: a run on trial that stands aside leaves the trial to the next.
            UpdateTrials::standAside(UpdateTrials::defaultPath(), self);
            instance->release();
            showRefusal(
                outcome == DataFolderLock::Outcome::heldByRunning
                    ? QStringLiteral(
                          "루모라 스티커가 이미 실행 중입니다(다른 로그인 세션이나 다른 터미널에서 "
                          "시작한 것일 수 있습니다). 두 곳에서 같은 메모를 고치면 한쪽에 쓴 내용이 "
                          "사라지므로 여기서는 열지 않습니다.\n실행 중인 루모라 스티커를 쓰거나, "
                          "그것을 끝낸 뒤 다시 여세요.\n메모 폴더: %1")
                          .arg(AppPaths::appDataDir())
                    : QStringLiteral("앞서 실행한 루모라 스티커가 끝나지 않아 열 수 없습니다. 잠시 후 다시 "
                                     "여세요.\n메모 폴더: %1")
                          .arg(AppPaths::appDataDir()));
            return 2;
        }
        if (outcome == DataFolderLock::Outcome::failed)
            systemLog(QStringLiteral("데이터 폴더를 잠글 수 없어 잠금 없이 시작합니다: ") +
                      AppPaths::appDataDir());
    }

    AppDelegate delegate;

    if (selfTest) {
        if (!scratch || !scratch->isValid()) {
            std::fprintf(stderr, "셀프테스트: 임시 폴더를 만들 수 없습니다\n");
            return 1;
        }
        return delegate.runSelfTest(adjustSelfTest);
    }
    if (terminalDemo)
        return delegate.runTerminalDemo(
            argumentAfter(argc, argv, "--터미널데모").value_or(QStringLiteral("/tmp/터미널데모.png")));

    // An update that earlier runs left half done ends here, before any note is read.
    const UpdateTrials::LaunchStep updateStep =
        UpdateTrials::atLaunch(UpdateTrials::defaultPath(), program, self, ErrorLog::peekCrashMark(),
                               QDateTime::currentSecsSinceEpoch());
    if (updateStep.kind == UpdateTrials::LaunchStep::Kind::restartPrevious) {
        // P holds the former program again; it starts as the running one and says why.
        instance->release();
        writer.release();
        ProgramLaunch::start(program);
        return 0;
    }

    QuitSignals signals_;
    QObject::connect(&signals_, &QuitSignals::quitRequested, &app, [] { requestQuit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    // Logging out of the desktop session may end the process without a quit: save when asked.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.saveNow(); });
    // Requests of later launches are carried out from the event loop, after the start-up's own steps.
    QObject::connect(instance.get(), &SingleInstance::requestReceived, &delegate, &AppDelegate::openedWith,
                     Qt::QueuedConnection);
    delegate.registerURLHandler = [&instance] { instance->serve(); };
    // A move to ~/Applications hands the single instance to the new copy, or takes it back.
    // While it hands over, this process still writes the notes until it ends: a launch that finds it
    // so waits for it rather than turning away.
    delegate.releaseInstance = [&instance, &writer] {
        writer.markLeaving();
        instance->release();
    };
    delegate.instanceHolder = [&instance] { return instance->holderElsewhere(); };
    delegate.retakeInstance = [&instance, &writer] {
        if (instance->start(QString(), 2000) != SingleInstance::Role::primary) return false;
        writer.markStaying();
        instance->serve();
        return true;
    };
    QTimer::singleShot(0, &delegate, [&delegate, url, heapAtStart, updateStep] {
        delegate.applicationDidFinishLaunching();
        delegate.settleUpdateAtLaunch(updateStep);
        if (!url.isEmpty()) delegate.openedWith(url);
        // Once the launch has built every note window, and only when they add up (a few hundred):
        // the kernel fills a large page's untouched parts too, which a small heap would pay for.
        QTimer::singleShot(10000,
                           [heapAtStart] { adviseHeapLargePages(heapAtStart, std::size_t(64) << 20); });
        // A minute on, the launch, its first pull and push and the update check are over: the code
        // only they went through stops holding page-table entries. Off the main thread: it reads the
        // page map of every library's code and constants.
        QTimer::singleShot(
            60000, [] { QThreadPool::globalInstance()->start([] { releaseReadOnlyFileEntries(); }); });
    });
    // The display's library ends the process with exit() when the connection breaks. The X session
    // ended, the machine's doing, only when it broke as a connection and the display takes no new one:
    // a request the program made too long, or a descriptor it closed, is the run's own ending.
    struct LostDisplay {
        explicit LostDisplay(AppDelegate& delegate, const QByteArray& display) {
            auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
            xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
            if (!connection) return;
            onExit() = [&delegate, connection, display] {
                const int error = xcb_connection_has_error(connection);
                if (!error) return;
                delegate.settleTrialAtLostDisplay(error, [error, &display] {
                    return error == XCB_CONN_ERROR && displayRefusesConnections(display);
                });
            };
            static const bool registered =
                std::atexit([] {
                    if (const std::function<void()> f = std::exchange(onExit(), nullptr)) f();
                }) == 0;
            (void)registered;
        }
        ~LostDisplay() { onExit() = nullptr; }
        static std::function<void()>& onExit() {
            static std::function<void()> f;
            return f;
        }
    } lostDisplay(delegate, display);
    const int status = QApplication::exec();
    StickyController::processEnding();
    // A quit whose save failed says so to whoever started the program.
    const bool saved = delegate.lastSaveSucceeded();
    end.code = status != 0 ? status : (saved ? 0 : 1);
    delegate.settleTrialAtEnd(*end.code, status == 0 && !saved);
    return *end.code;
}
