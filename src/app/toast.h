#pragma once

#include "notes/screen_rect.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// A small panel that never takes focus or clicks and shows on every desktop.
class ToastWindow : public QWidget {
    Q_OBJECT
public:
    explicit ToastWindow(const QString& message);
    QString message() const { return message_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString message_;
    bool rounded_ = true;
};

// The toasts now on screen, in the order they were opened. Main thread only.
namespace ToastStore {
QList<QPointer<ToastWindow>>& windows();
}

// Where the n-th toast goes inside a visible frame (y up): 360 x 44, 16 from the right edge,
// each further toast 52 lower.
ScreenRect toastFrame(const ScreenRect& visibleFrame, int n);
