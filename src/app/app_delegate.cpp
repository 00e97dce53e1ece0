#include "app/app_delegate.h"

#include "app/app_paths.h"
#include "app/palette.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QUuid>

AppDelegate::AppDelegate() : storeURL(AppPaths::notesPath()), profileStoreURL(AppPaths::profilePath()) {}

AppDelegate::~AppDelegate() {
    qDeleteAll(notes);
    notes.clear();
}

QString AppDelegate::currentAppVersion() {
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("0") : v;
}

StickyController* AppDelegate::note(const QString& id) const {
    for (StickyController* c : notes)
        if (c->id == id)
            return c;
    return nullptr;
}

void AppDelegate::removeFromList(StickyController* c) { notes.removeAll(c); }

void AppDelegate::newNote(const QString& text) {
    const auto main = screenProvider().mainScreen();
    ScreenRect frame{0, 0, 240, 220};
    if (main) {
        const ScreenRect& vf = main->visibleFrame;
        const double k = double(notes.size() % 8);
        frame = {vf.midX() - 120 + 24 * k, vf.midY() - 110 - 24 * k, 240, 220};
    }
    NoteInit init;
    init.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    init.color = PALETTE[0].color;
    init.frame = frame;
    init.text = text;
    init.fontSize = 12;
    init.app = this;
    auto* c = new StickyController(init);
    notes.append(c);
    if (text.isEmpty() && dailyGreetingText && !dailyGreetingText->isEmpty()) {
        c->dailyPlaceholderText = *dailyGreetingText;
        c->updateDailyPlaceholderVisibility();
    }
    c->window->show();
    c->window->raise();
    c->window->activateWindow();
    c->textView->setFocus();
    scheduleSave();
}

void AppDelegate::removeNote(StickyController* c) {
    if (!c)
        return;
    if (c->textView->toPlainText().isEmpty()) {
        reallyRemoveNote(c);
        return;
    }
    QPointer<StickyController> guard(c);
    QMessageBox box(QMessageBox::Question, QStringLiteral("삭제 확인"),
                    QStringLiteral("이 메모를 삭제할까요?\n삭제하면 내용이 사라집니다."), QMessageBox::NoButton,
                    c->window);
    QAbstractButton* confirm = box.addButton(QStringLiteral("삭제"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == confirm && guard)
        reallyRemoveNote(guard);
}

void AppDelegate::reallyRemoveNote(StickyController* c) {
    c->window->hide();
    notes.removeAll(c);
    for (StickyController* other : notes) {
        if (other->links.remove(c->id))
            other->updateTitle();
    }
    saveNow();
    c->deleteLater();
}

std::optional<ScreenInfo> AppDelegate::screen(const QString& uuid) const {
    for (const ScreenInfo& s : screenProvider().screens())
        if (s.key == uuid)
            return s;
    return std::nullopt;
}

std::optional<ScreenInfo> AppDelegate::screenContaining(ScreenPoint p) const {
    for (const ScreenInfo& s : screenProvider().screens())
        if (s.frame.contains(p))
            return s;
    return std::nullopt;
}

ScreenRect AppDelegate::resolvePlacement(const NoteData& d) const {
    std::optional<ScreenInfo> s = screen(d.displayUUID);
    if (!s)
        s = screenProvider().mainScreen();
    if (!s)
        return {d.offsetX, d.offsetY, d.width, d.height};
    const ScreenRect& F = s->frame;
    const ScreenRect& V = s->visibleFrame;
    const double x = F.minX() + d.offsetX, y = F.minY() + d.offsetY;
    const double cx = std::min(std::max(V.minX(), V.maxX() - d.width), std::max(x, V.minX()));
    const double cy = std::min(std::max(V.minY(), V.maxY() - d.height), std::max(y, V.minY()));
    return {cx, cy, d.width, d.height};
}

void AppDelegate::screensChanged() {
    for (StickyController* c : notes) {
        const ScreenRect R = c->frame();
        const ScreenPoint P = R.mid();
        auto clampInto = [&R](const ScreenRect& V, double x, double y) {
            return ScreenRect{std::min(std::max(V.minX(), x), std::max(V.minX(), V.maxX() - R.width)),
                              std::min(std::max(V.minY(), y), std::max(V.minY(), V.maxY() - R.height)), R.width,
                              R.height};
        };
        if (!screenContaining(P)) {
            const auto T = screenProvider().mainScreen();
            if (!T)
                continue;
            c->setFrameProgrammatically(clampInto(T->visibleFrame, R.minX(), R.minY()));
            c->isFallbackPlacement = true;
        } else if (c->isFallbackPlacement) {
            if (const auto H = screen(c->homeDisplayUUID)) {
                c->setFrameProgrammatically(
                    clampInto(H->visibleFrame, H->frame.minX() + c->homeOffsetX, H->frame.minY() + c->homeOffsetY));
                c->isFallbackPlacement = false;
            }
        }
    }
    scheduleSave();
}
