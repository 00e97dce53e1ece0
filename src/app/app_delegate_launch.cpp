// Start-up and quit.
#include "account/cloud_sync.h"
#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "app/url_scheme.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "core/keychain_bundle.h"
#include "core/unsettled_transfers.h"
#include "core/user_defaults.h"
#include "forms/login_sticker.h"
#include "forms/report_sticker.h"
#include "notes/note_views.h"
#include "notes/screens.h"
#include "notes/sticky_controller.h"
#include "platform/system_log.h"
#include "platform/wake_observer.h"

#include <QApplication>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

namespace {
const char* const kInbox = "inbox";
const char* const kUpdate = "update";

const QString kSampleNoteText =
    QStringLiteral("환영합니다! 👋\n\n이건 예시 스티커예요.\n상단바를 끌어 옮기고,\n여기를 "
                   "눌러 내용을 바꿔보세요.\n\n\"루모라, 오늘 뭐하지?\" 처럼\n물어볼 수도 있어요.");

// Hands a window's first paint on: the work runs on the event loop's next turn, once that paint has
// reached the screen.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* window, std::function<void()> work) : QObject(window), work_(std::move(work)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && work_) {
            // Not queued on this watch: its deletion would drop the call.
            QMetaObject::invokeMethod(qApp, std::exchange(work_, nullptr), Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> work_;
};
} // namespace

// The steps run in this order; a step that waits is scheduled on the clock and holds the delegate
// weakly (the clock drops work whose owner is gone).
void AppDelegate::applicationDidFinishLaunching() {
    ErrorLog::installCrashHandlers();
    clock->after(QStringLiteral("moveOffer"), 1.5, this, [this] { offerMoveToApplicationsIfNeeded(); });
    if (registerURLHandler) registerURLHandler();
    // Before the notes load: what they show and sync depends on who is logged in.
    LumoraSession::shared().loadFromKeychain();
    buildMenu();
    installTrayIcon();
    load();
    connect(&screenProvider(), &ScreenProvider::screensChanged, this, &AppDelegate::screensChanged,
            Qt::UniqueConnection);
    activateFrontNote();
    if (!runFirstRunOnboardingIfNeeded()) presentLoginWindow();
    // The first cloud pull, then one every 20 s.
    startCloudSync();
    inboxTimer_.cancel();
    inboxTimer_ =
        clock->every(QString::fromLatin1(kInbox), 60, 5, this, [this] { pollStickerInboxIfLoggedIn(); });
    clock->after(QStringLiteral("inboxFirst"), 5, this, [this] { pollStickerInboxIfLoggedIn(); });
    offerCrashReport();
    tellUnsettledTransfers();
    clock->after(QStringLiteral("updateFirst"), 8, this, [this] { checkForUpdate(true); });
    updateTimer_.cancel();
    updateTimer_ =
        clock->every(QString::fromLatin1(kUpdate), 21600, 600, this, [this] { checkForUpdate(true); });
    connect(&wakeObserver(), &WakeObserver::woke, this, [this] {
        clock->after(QStringLiteral("updateAfterWake"), 20, this, [this] { checkForUpdate(true); });
    });
    // The phrase of the day is the last step. It is first shown when a note opens empty, so its
    // thread and connection wait for the launch's last window to be drawn (or 2 s, if it never is),
    // and so does the keychain's read when the launch skipped it or gave up on it.
    finishLaunchOnceDrawn(notes.isEmpty() ? nullptr : notes.last()->window);
    // Qt queues a whole-window update for every window shown above; delivered after the window
    // system's first expose has painted the window, it would paint every window a second time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

void AppDelegate::finishLaunchOnceDrawn(QWidget* window) {
    auto pending = std::make_shared<bool>(true);
    const QPointer<AppDelegate> self(this);
    const auto finishOnce = [self, pending] {
        if (!self || !std::exchange(*pending, false)) return;
        // First: the phrase's request names the account.
        self->readKeychainLeftAtLaunch([self] {
            if (self) self->fetchDailyGreeting();
        });
    };
    clock->after(QStringLiteral("launchUndrawn"), 2, this, finishOnce);
    if (window) new FirstPaintWatch(window, finishOnce);
}

// The settings' mark that the keychain held nothing may have been left by a launch that met another,
// empty keyring (a session bus of its own, a keyring not yet up): it only spares the first paint the
// keychain's cost, and never hides a session stored there. Nor does a keyring slower than the launch's
// bound (one starting with the desktop, one whose password the user is typing): the run is logged in
// whenever it answers. The read runs off the main thread: keys typed meanwhile are drawn at once, and
// a keyring that hangs holds back only `then`, for as long as the launch's read would have waited.
void AppDelegate::readKeychainLeftAtLaunch(std::function<void()> then) {
    auto once = std::make_shared<std::function<void()>>(std::move(then));
    const auto thenOnce = [once] {
        if (*once) std::exchange(*once, nullptr)();
    };
    const bool reading = LumoraSession::shared().loadKeychainLeftAtLaunch(this, [this, thenOnce](bool found) {
        if (found) {
            startCloudSync();
            if (loginNote && notes.contains(loginNote.data())) loginStickerFollowSession(loginNote);
            // The account is known only now: its unconfirmed transfers are told now.
            tellUnsettledTransfers();
        }
        thenOnce();
    });
    if (!reading) {
        thenOnce();
        return;
    }
    clock->after(QStringLiteral("keychainLate"), KCBundle::readTimeout, this, thenOnce);
}

// A transfer whose answer never came (the application was stopped, or the service did not say) may
// have moved money: the logged-in account hears of its own once per launch, and the key stays for a
// repeat until the user says the balance is checked. A store that could not be used is told as well.
void AppDelegate::tellUnsettledTransfers() {
    const UnsettledTransfers::Reading reading = UnsettledTransfers::read();
    const std::optional<QString> account = LumoraSession::shared().lumoraId;
    const QString text = UnsettledTransfers::launchNotice(reading, account);
    if (text.isEmpty()) return;
    systemLog(text);
    const QStringList keys = UnsettledTransfers::launchKeys(reading, account);
    if (keys.isEmpty() || !askTransfersChecked) {
        notifyUser(text, nullptr);
        return;
    }
    askTransfersChecked(text, [keys] { UnsettledTransfers::forget(keys); });
}

void AppDelegate::applicationWillTerminate() {
    saveNow();
    inboxTimer_.cancel();
    if (sync_) sync_->stopPullTimer();
}

bool AppDelegate::runFirstRunOnboardingIfNeeded() {
    const auto defaults = userDefaults();
    if (defaults->value(onboardKey).toBool()) return false;
    // Stored before anything shows: a process that ends while the welcome is up never shows it again.
    defaults->setValue(onboardKey, true);
    defaults->sync();
    // The first start opens one empty note; the sample takes its place.
    if (notes.size() == 1 && notes.first()->textView->toPlainText().isEmpty() &&
        !notes.first()->isFormNote()) {
        notes.first()->setApplicationText(kSampleNoteText);
        notes.first()->updateTitle();
        scheduleSave();
    }
    if (askWelcome && askWelcome() == 0) presentLoginWindow();
    return true;
}

QString AppDelegate::crashReportPrefill(const QString& marker) {
    return ::crashReportPrefill(marker);
}

// Started from a menu or a terminal, the user expects to type at once: the front note takes focus.
void AppDelegate::activateFrontNote() {
    if (notes.isEmpty()) return;
    StickyController* front = notes.last();
    front->window->raise();
    front->window->activateWindow();
    front->textView->setFocus(Qt::ActiveWindowFocusReason);
    // The window system activates it a moment later: until then a sticker must not take its keys.
    launchFocus_ = front;
}

// Another launch handed over its request: a URL, or nothing, which brings the notes forward, or
// opens a note when none is on screen (without a tray that is the only way back to the application).
void AppDelegate::openedWith(const QString& request) {
    if (!request.isEmpty()) {
        systemLog(QStringLiteral("주소를 받았습니다: ") + request);
        handleURL(request);
        return;
    }
    unhideApplication();
    QList<StickyController*> shown;
    for (StickyController* c : notes)
        if (c->window->isVisible()) shown.append(c);
    if (shown.isEmpty()) {
        newNote(QString());
        return;
    }
    for (StickyController* c : shown)
        c->window->raise();
    StickyController* front = shown.last();
    front->window->activateWindow();
    front->textView->setFocus(Qt::ActiveWindowFocusReason);
    // The window system activates it a moment later: until then a sticker must not take its keys.
    launchFocus_ = front;
}

void AppDelegate::handleURL(const QString& url) {
    const URLRequest request = readURLRequest(url);
    QPointer<AppDelegate> self(this);
    switch (request.kind) {
    case URLRequest::Kind::refused:
        systemLog(request.logLine);
        return;
    case URLRequest::Kind::add:
        QMetaObject::invokeMethod(
            this,
            [self, text = request.text] {
                if (self) self->newNote(text);
            },
            Qt::QueuedConnection);
        return;
    case URLRequest::Kind::feature:
        QMetaObject::invokeMethod(
            this,
            [self, request] {
                if (!self) return;
                self->presentFeature(request.featureKind);
                if (request.opensRemoteLog()) self->openRemoteLogPage();
            },
            Qt::QueuedConnection);
        return;
    }
}
