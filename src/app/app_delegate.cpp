#include "app/app_delegate.h"

#include "core/app_paths.h"
#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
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
        if (c->id == id) return c;
    return nullptr;
}

void AppDelegate::removeFromList(StickyController* c) {
    notes.removeAll(c);
}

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
    if (!c) return;
    if (c->textView->text().isEmpty()) {
        reallyRemoveNote(c);
        return;
    }
    QPointer<StickyController> guard(c);
    QMessageBox box(QMessageBox::Question, QStringLiteral("삭제 확인"),
                    QStringLiteral("이 메모를 삭제할까요?\n삭제하면 내용이 사라집니다."),
                    QMessageBox::NoButton, c->window);
    QAbstractButton* confirm = box.addButton(QStringLiteral("삭제"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == confirm && guard) reallyRemoveNote(guard);
}

void AppDelegate::reallyRemoveNote(StickyController* c) {
    c->window->hide();
    notes.removeAll(c);
    for (StickyController* other : notes) {
        if (other->links.remove(c->id)) other->updateTitle();
    }
    saveNow();
    c->deleteLater();
}
