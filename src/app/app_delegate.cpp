#include "app/app_delegate.h"

#include "account/local_tombstones.h"
#include "account/login_window.h"
#include "account/lumora_session.h"
#include "app/notices.h"
#include "app/quit.h"
#include "core/app_paths.h"
#include "core/clock.h"
#include "core/memo_token.h"
#include "core/palette.h"
#include "features/chat_sticker.h"
#include "features/feature_engine.h"
#include "forms/confirm_sticker.h"
#include "forms/form_clicks.h"
#include "modes/word_translation.h"
#include "notes/note_views.h"
#include "notes/plain_text_widgets.h"
#include "notes/sticky_controller.h"
#include "notes/window_geometry.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QUuid>

namespace {
int askWelcomeInWindow() {
    QMessageBox box(QMessageBox::Information, QStringLiteral("루모라 스티커"), QString());
    setPlainMessageText(
        box, QStringLiteral("루모라 스티커에 오신 것을 환영합니다"),
        QStringLiteral("화면 어디에나 붙이는 나만의 메모.\n\n"
                       "• 루모라 통합아이디로 로그인하면 모든 기기에서 스티커가 동기화됩니다.\n"
                       "• 메모에 \"루모라, …\"로 시작하면 루모라가 답해줍니다.\n"
                       "• Ctrl+N 새 메모 · 상단바를 끌어 이동 · 색상으로 분류.\n\n"
                       "지금 통합아이디로 시작할까요?"));
    QPushButton* start = box.addButton(QStringLiteral("루모라 계정으로 시작"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("먼저 둘러보기"), QMessageBox::RejectRole);
    box.setDefaultButton(start);
    box.exec();
    return box.clickedButton() == start ? 0 : 1;
}

// Shown once the launch is over, like every notice; "나중에" is the default and keeps the list.
void askTransfersCheckedInWindow(const QString& text, std::function<void()> checked) {
    QMetaObject::invokeMethod(
        qApp,
        [text, checked = std::move(checked)] {
            QMessageBox box(QMessageBox::Information, QStringLiteral("루모라 스티커"), QString());
            setPlainMessageText(
                box, text,
                QStringLiteral("잔액을 확인했으면 \"확인했음\"을 누르세요: 목록에서 지웁니다. "
                               "\"나중에\"를 누르면 다음 실행에서 다시 알려 드립니다."));
            QPushButton* done = box.addButton(QStringLiteral("확인했음"), QMessageBox::AcceptRole);
            box.setDefaultButton(box.addButton(QStringLiteral("나중에"), QMessageBox::RejectRole));
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
            box.exec();
            if (box.clickedButton() == done) checked();
        },
        Qt::QueuedConnection);
}
} // namespace

AppDelegate::AppDelegate()
    : storeURL(AppPaths::notesPath()), profileStoreURL(AppPaths::profilePath()), clock(&Clock::real()),
      askWelcome(askWelcomeInWindow), askTransfersChecked(askTransfersCheckedInWindow),
      openExternalURL([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      runningImagePath([] { return qEnvironmentVariable("APPIMAGE"); }), releaseInstance([] {}),
      retakeInstance([] { return true; }), instanceHolder([] { return std::optional<qint64>(); }),
      startProgram([](const QString& path) { return QProcess::startDetached(path, {}); }),
      quitApplication([] { requestQuit(); }) {
    installFriendPicker();
}

AppDelegate::~AppDelegate() {
    menu_.reset();
    menuActions_.reset();
    qDeleteAll(notes);
    notes.clear();
}

QString AppDelegate::currentAppVersion() {
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("0") : v;
}

StickyController* AppDelegate::note(const QString& id) const {
    for (StickyController* c : notes)
        if (c->id == id) return c;
    return nullptr;
}

void AppDelegate::removeFromList(StickyController* c) {
    notes.removeAll(c);
}

StickyController* AppDelegate::newNote(const QString& text) {
    const auto main = screenProvider().mainScreen();
    ScreenRect frame{0, 0, 240, 220};
    if (main) {
        const ScreenRect& vf = main->visibleFrame;
        const double k = double(notes.size() % 8);
        frame = {vf.midX() - 120 + 24 * k, vf.midY() - 110 - 24 * k, 240, 220};
    }
    NoteInit init;
    init.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    init.fields.color = PALETTE[0].color;
    init.frame = frame;
    init.text = text;
    init.fields.fontSize = 12;
    init.app = this;
    auto* c = new StickyController(init);
    notes.append(c);
    if (text.isEmpty()) {
        if (dailyGreetingText && !dailyGreetingText->isEmpty())
            c->setDailyPlaceholderText(*dailyGreetingText);
        c->offerRandomPhrase();
    }
    presentNewNote(c);
    return c;
}

void AppDelegate::presentNewNote(StickyController* c) {
    if (!notes.contains(c)) notes.append(c);
    attachShortcuts(c->window);
    if (loginWC && loginWC->window->isVisible()) loginWC->stopFloating();
    c->window->show();
    c->window->raise();
    c->window->activateWindow();
    c->textView->setFocus();
    scheduleSave();
}

void AppDelegate::removeNote(StickyController* c) {
    if (!c) return;
    if (c->isFeatureNote()) {
        closeFeatureNote(c);
        return;
    }
    if (c->textView->text().isEmpty()) {
        reallyRemoveNote(c);
        return;
    }
    QPointer<AppDelegate> self(this);
    QPointer<StickyController> target(c);
    presentConfirmSticker(c, QStringLiteral("삭제 확인"),
                          QStringLiteral("이 메모를 삭제할까요?\n삭제하면 내용이 사라집니다."),
                          QStringLiteral("<삭제>"), [self, target] {
                              if (self && target && self->notes.contains(target))
                                  self->reallyRemoveNote(target);
                          });
}

void AppDelegate::reallyRemoveNote(StickyController* c) {
    c->window->hide();
    notes.removeAll(c);
    for (StickyController* other : notes) {
        if (other->fields.links.remove(c->id)) other->updateTitle();
    }
    saveNow();
    recordCloudDelete(c->id);
    c->deleteLater();
}

void AppDelegate::recordCloudDelete(const QString& id) {
    cloudSync().recordDelete(id);
}

void AppDelegate::closeFeatureNote(StickyController* c) {
    if (!c) return;
    if (c->feature) {
        c->feature->pollTimer.cancel();
        chatStickerClosing(c);
    }
    c->window->hide();
    notes.removeAll(c);
    c->deleteLater();
    settleSessionWatch();
}

void AppDelegate::closeFormNote(StickyController* c, QPointer<StickyController>& slot) {
    if (!c) return;
    c->window->hide();
    const bool listed = notes.removeAll(c) > 0;
    if (slot == c) slot = nullptr;
    // A second close of the same note (a delayed close after "<닫기>") finds it gone already.
    if (listed) c->deleteLater();
}

bool AppDelegate::bringFormForward(const QPointer<StickyController>& slot) {
    if (!slot || !notes.contains(slot.data())) return false;
    slot->window->show();
    slot->window->raise();
    slot->window->activateWindow();
    return true;
}

void AppDelegate::showFormNote(StickyController* c, QPointer<StickyController>& slot) {
    notes.append(c);
    slot = c;
    c->window->show();
    c->window->raise();
    c->window->activateWindow();
}

void AppDelegate::notifyUser(const QString& message, StickyController* note) {
    notify(message, note, false);
}

std::optional<MemoCredentials> AppDelegate::usableMemoCredentials() const {
    const LumoraSession& s = LumoraSession::shared();
    if (!s.hasUsableMemoToken(nowSeconds())) return std::nullopt;
    return MemoCredentials{*s.memoToken, s.memoOwner};
}

bool AppDelegate::noteBodyClicked(StickyController* note, QPointF point, Qt::KeyboardModifiers modifiers) {
    if (featureHandleClick(note, point)) return true;
    return routeFormClick(note, point, modifiers, &StickyTr::handleWordTap);
}

void AppDelegate::presentConfirmSticker(StickyController* near, const QString& title, const QString& message,
                                        const QString& confirmLabel, std::function<void()> onConfirm) {
    if (near) {
        if (StickyController* open = findConfirmSticker(notes, near->id)) {
            open->window->raise();
            open->window->activateWindow();
            return;
        }
    }
    std::optional<ScreenInfo> screen = screenProvider().mainScreen();
    if (!screen && !near) {
        const QList<ScreenInfo> all = screenProvider().screens();
        if (!all.isEmpty()) screen = all.first();
    }
    const std::optional<ScreenRect> visible = screen ? std::optional(screen->visibleFrame) : std::nullopt;
    const ScreenRect frame = confirmStickerFrame(near ? std::optional(near->frame()) : std::nullopt, visible);
    StickyController* sticker =
        makeConfirmSticker(this, frame, title, message, confirmLabel, std::move(onConfirm),
                           near ? std::optional(near->id) : std::nullopt);
    notes.append(sticker);
    attachShortcuts(sticker->window);
    sticker->window->show();
    sticker->window->raise();
    sticker->window->activateWindow();
}

StickyController* AppDelegate::keyNote() const {
    for (StickyController* c : notes)
        if (c->window->isActiveWindow()) return c;
    return nullptr;
}

void AppDelegate::closeFrontNote() {
    if (StickyController* c = keyNote()) removeNote(c);
}

void AppDelegate::paletteShortcut(int index) {
    StickyController* c = keyNote();
    if (!c || !isValidPaletteIndex(index, qsizetype(PALETTE.size()))) return;
    c->applyColor(PALETTE[index].color);
    c->updatedAt = nowSeconds();
    scheduleSave();
    scheduleCloudSave();
}
