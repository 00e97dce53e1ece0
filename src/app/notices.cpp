#include "app/notices.h"

#include "app/toast.h"
#include "core/clock.h"
#include "notes/note_views.h"
#include "notes/plain_text_widgets.h"
#include "notes/sticky_controller.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

bool notifyThrottleDecision(bool background, bool sameMessage, double elapsedSec, double thresholdSec) {
    return !(background && sameMessage && elapsedSec < thresholdSec);
}

NotifyThrottleStore& NotifyThrottleStore::shared() {
    static NotifyThrottleStore store;
    return store;
}

bool NotifyThrottleStore::shouldShow(const QString& message, bool background, const QDateTime& now) {
    if (!background) return true;
    QMutexLocker guard(&lock);
    const auto it = lastShown.constFind(message);
    const bool same = it != lastShown.cend();
    const double elapsed = same ? double(it->msecsTo(now)) / 1000.0 : 0;
    if (!notifyThrottleDecision(true, same, elapsed)) return false;
    lastShown.insert(message, now);
    return true;
}

void NotifyThrottleStore::reset() {
    QMutexLocker guard(&lock);
    lastShown.clear();
}

bool NotifyThrottleStore::hasEntry(const QString& message) const {
    QMutexLocker guard(&lock);
    return lastShown.contains(message);
}

void notify(const QString& message, StickyController* note, bool background) {
    if (!NotifyThrottleStore::shared().shouldShow(message, background, nowDateTime())) return;
    QPointer<StickyController> target(note);
    const bool hadNote = note != nullptr;
    QMetaObject::invokeMethod(
        qApp,
        [message, target, hadNote, background] {
            if (hadNote) {
                if (!target) return;
                target->titleLabel->setPlain(QStringLiteral("⚠️ ") + message);
                QTimer::singleShot(3000, target.data(), [target] {
                    if (target) target->updateTitle();
                });
                return;
            }
            if (!background) {
                QMessageBox box(QMessageBox::Information, QStringLiteral("루모라 스티커"), QString());
                setPlainMessageText(box, QStringLiteral("루모라 스티커"), message);
                box.setWindowFlag(Qt::WindowStaysOnTopHint);
                box.exec();
                return;
            }
            showToast(message, 4.0);
        },
        Qt::QueuedConnection);
}
