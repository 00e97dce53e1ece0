/*
 * Shows short messages as small stacked panels that take themselves away. showToast() picks the
 * screen, counts the toasts still alive to find the new one's slot, then shows the window and
 * starts its timer. The shared list in ToastStore holds guarded pointers and owns nothing: each
 * window is deleted by its own timer.
 */
#include "app/toast.h"

#include "app/notices.h"
#include "notes/note_fonts.h"
#include "notes/note_views.h"
#include "notes/screens.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

// With y up, the origin is the lower edge: toast 0 starts at maxY - 60 and ends 16 below the top.
// Steps of 52 leave a gap of 8.
ScreenRect toastFrame(const ScreenRect& V, int n) {
    return {V.maxX() - 360 - 16, V.maxY() - 60 - 52.0 * n, 360, 44};
}

ToastWindow::ToastWindow(const QString& message)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint),
      message_(message) {
    rounded_ = useTranslucentBackground(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(message);
}

void ToastWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bg;
    const double radius = rounded_ ? 10 : 0;
    bg.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(bg, QColor::fromRgbF(0.16f, 0.15f, 0.13f, 0.94f));
    p.setPen(QColor::fromRgbF(0.95f, 0.93f, 0.89f, 1.0f));
    p.setFont(noteFont(12.5));
    const QRectF textRect(14, 0, 332, 44);
    // At most two lines, the rest cut at the tail.
    const QFontMetricsF fm(p.font());
    QString shown = message_;
    // Two lines hold 664; two average characters are held back because word wrap rarely fills the
    // first line.
    if (fm.horizontalAdvance(shown) > 2 * textRect.width())
        shown = fm.elidedText(shown, Qt::ElideRight, 2 * textRect.width() - fm.averageCharWidth() * 2);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, shown);
}

QList<QPointer<ToastWindow>>& ToastStore::windows() {
    static QList<QPointer<ToastWindow>> list;
    return list;
}

void showToast(const QString& message, double seconds) {
    // The display the user works on (the focused window's), else the primary one.
    const auto main = screenProvider().mainScreen();
    if (!main) return;
    auto& list = ToastStore::windows();
    // Windows deleted elsewhere leave null pointers, which would push the new toast down.
    list.removeAll(nullptr);
    const ScreenRect f = toastFrame(main->visibleFrame, int(list.size()));
    auto* toast = new ToastWindow(message);
    toast->setGeometry(screenProvider().toQt(f));
    toast->show();
    toast->raise();
    list.append(toast);
    QPointer<ToastWindow> guard(toast);
    // With the toast as context, its deletion cancels the timer. Leaving the list first frees the
    // slot before deleteLater() takes effect.
    QTimer::singleShot(int(seconds * 1000), toast, [guard] {
        ToastStore::windows().removeAll(guard);
        if (guard) {
            guard->hide();
            guard->deleteLater();
        }
    });
}
