// Links between notes.
#include "notes/note_look.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <QAction>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

void StickyController::toggleLink(QAction* item) {
    if (!item || item->data().typeId() != QMetaType::QString) return;
    const QString other = item->data().toString();
    StickyController* peer = app ? app->note(other) : nullptr;
    if (links.contains(other)) {
        links.remove(other);
        if (peer) peer->links.remove(id);
    } else {
        links.insert(other);
        if (peer) {
            peer->links.insert(id);
            peer->flash();
        }
    }
    updateTitle();
    if (peer) peer->updateTitle();
    if (app) app->scheduleSave();
}

void StickyController::flash() {
    // A blue border that thins from 4 to 1 point over 0.8 s, then the note's own border again.
    const Rgba blue{0.0, 0.48, 1.0, 1.0};
    auto* anim = new QVariantAnimation(window);
    anim->setStartValue(4.0);
    anim->setEndValue(1.0);
    anim->setDuration(800);
    QPointer<StickyController> self(this);
    QObject::connect(anim, &QVariantAnimation::valueChanged, window, [this, self, blue](const QVariant& v) {
        if (self) window->setBorder(blue, v.toDouble());
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    // The restore wins: a last tick of the animation may be due after it, so stop that first.
    QPointer<QVariantAnimation> running(anim);
    QTimer::singleShot(800, this, [this, running] {
        if (running) running->stop();
        applyColor(color);
    });
}
