#include "app/after_shown.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

bool allShown() {
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && !w->isExposed()) return false;
    return true;
}

class ShownWatch : public QObject {
public:
    ShownWatch(QObject* owner, std::function<void()> work, int longestWaitMs)
        : owner_(owner), work_(std::move(work)) {
        qApp->installEventFilter(this);
        QTimer::singleShot(longestWaitMs, this, [this] { finish(); });
        // Nothing may be waiting to show at all.
        QMetaObject::invokeMethod(
            this, [this] { check(); }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Expose && watched->isWindowType())
            // The window counts as exposed once its own handler has run.
            QMetaObject::invokeMethod(
                this, [this] { check(); }, Qt::QueuedConnection);
        return false;
    }

private:
    void check() {
        if (allShown()) finish();
    }
    void finish() {
        if (done_) return;
        done_ = true;
        qApp->removeEventFilter(this);
        if (owner_) work_();
        deleteLater();
    }

    QPointer<QObject> owner_;
    std::function<void()> work_;
    bool done_ = false;
};

} // namespace

void runAfterWindowsShown(QObject* owner, std::function<void()> work, int longestWaitMs) {
    new ShownWatch(owner, std::move(work), longestWaitMs);
}
