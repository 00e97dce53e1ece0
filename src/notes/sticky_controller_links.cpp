// Links between notes.
#include "core/text_rules.h"
#include "notes/emoji_font.h"
#include "notes/note_look.h"
#include "notes/note_title.h"
#include "notes/note_views.h"
#include "notes/plain_text_widgets.h"
#include "notes/sticky_controller.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

void StickyController::showLinks(QWidget* button) {
    // Not a nested event loop: a pull may close this very note while the menu is open, and the menu
    // goes with the button then.
    auto* menu = new QMenu(button);
    populateLinkMenu(menu);
    // Deleted only after a chosen item has run.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void StickyController::populateLinkMenu(QMenu* menu) {
    // The titles are the notes' own text: their emoji are drawn as the note draws them.
    auto* style = new ColourEmojiMenuStyle;
    style->setParent(menu);
    menu->setStyle(style);
    QList<StickyController*> others;
    if (app) {
        others = app->openNotes();
        others.removeAll(this);
    }
    if (others.isEmpty()) {
        menu->addAction(QStringLiteral("연결할 다른 메모가 없습니다"))->setEnabled(false);
    } else {
        addLinkEntries(menu, others);
    }
    // A form's or sticker's text is the form: it is never saved nor synced, so it has no set to leave.
    if (isFormNote() || !app) return;
    if (QAction* sets = app->buildSetMoveMenuItem(this, menu)) {
        menu->addSeparator();
        menu->addAction(sets);
    }
}

void StickyController::addLinkEntries(QMenu* menu, const QList<StickyController*>& others) {
    menu->addAction(QStringLiteral("연결 (체크=연결됨, 클릭=토글/이동)"))->setEnabled(false);
    // A long title is cut by width with "…", as the header cuts it: the menu stays beside the note
    // instead of spanning the screen.
    menu->ensurePolished();
    const QScreen* screen = window->screen();
    const double room = (screen ? screen->availableGeometry().width() : 1024) / 3.0;
    for (StickyController* other : others) {
        // The title as the header shows it, and shown as typed ("&" is no mnemonic here).
        const QString title = elidedLineWithColourEmoji(
            neutraliseForeignLine(graphemeCut(firstLine(other->firstLineSource()), titleCharacters)),
            menu->font(), room);
        QAction* item =
            menu->addAction(title.isEmpty() ? QStringLiteral("(제목 없음)") : plainButtonText(title));
        item->setData(other->id);
        item->setCheckable(true);
        item->setChecked(fields.links.contains(other->id));
        QObject::connect(item, &QAction::triggered, this, [this, item] { toggleLink(item); });
    }
    menu->addSeparator();
    QAction* reveal = menu->addAction(QStringLiteral("연결된 메모 모두 보기"));
    reveal->setEnabled(!fields.links.isEmpty());
    QObject::connect(reveal, &QAction::triggered, this, &StickyController::revealLinks);
}

void StickyController::revealLinks() {
    for (const QString& other : fields.links) {
        StickyController* peer = app ? app->note(other) : nullptr;
        if (!peer) continue;
        // To the front without taking the keyboard.
        peer->window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        peer->window->show();
        peer->window->raise();
        peer->window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        peer->flash();
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void StickyController::toggleLink(QAction* item) {
    if (!item || item->data().typeId() != QMetaType::QString) return;
    const QString other = item->data().toString();
    StickyController* peer = app ? app->note(other) : nullptr;
    if (fields.links.contains(other)) {
        fields.links.remove(other);
        if (peer) peer->fields.links.remove(id);
    } else {
        fields.links.insert(other);
        if (peer) {
            peer->fields.links.insert(id);
            peer->flash();
        }
    }
    updateTitle();
    if (peer) peer->updateTitle();
    if (app) app->scheduleSave();
}

void StickyController::flash() {
    // A blue border that thins from 4 to 1 point over 0.8 s, then the note's own border again.
    if (flash_) flash_->stop();
    auto* anim = new QVariantAnimation(window);
    flash_ = anim;
    anim->setStartValue(4.0);
    anim->setEndValue(1.0);
    anim->setDuration(800);
    QPointer<StickyController> self(this);
    QObject::connect(anim, &QVariantAnimation::valueChanged, window, [this, self](const QVariant& v) {
        if (self) window->setBorder(linkFlashColor, v.toDouble());
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    // The restore wins: a last tick of the animation may be due after it, so stop that first.
    QPointer<QVariantAnimation> running(anim);
    QTimer::singleShot(800, this, [this, running] {
        if (running) running->stop();
        if (flash_ == running) flash_ = nullptr; // a stopped animation goes only later
        applyColor(fields.color);
    });
}
