#include "account/sync_notice.h"

#include "notes/note_fonts.h"
#include "notes/note_views.h"
#include "notes/plain_text_widgets.h"
#include "notes/sticky_controller.h"

#include <QDateTime>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

namespace SyncNoticeShown {
QHash<QString, double>& lastShownAt() {
    static QHash<QString, double> shown;
    return shown;
}
} // namespace SyncNoticeShown

SyncNoticeLabel::SyncNoticeLabel(QWidget* container, const QString& text) : QWidget(container), text_(text) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(noteFont(10.5));
    setToolTip(plainToolTip(text));
    container->installEventFilter(this);
    follow();
    raise();
}

void SyncNoticeLabel::follow() {
    const QWidget* c = parentWidget();
    // 6 from the sides and 4 above the bottom edge, 20 high.
    setGeometry(6, c->height() - 24, std::max(0, c->width() - 12), 20);
}

bool SyncNoticeLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) follow();
    return QWidget::eventFilter(watched, event);
}

void SyncNoticeLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.55f));
    p.drawRoundedRect(QRectF(rect()), 5, 5);
    p.setPen(QColor::fromRgbF(0, 0, 0, 0.55f));
    const QRect inner = rect().adjusted(4, 0, -4, 0);
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text_, Qt::ElideRight, inner.width()));
}

QString syncNoticeText(double mergedAt, const QString& fromDevice) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(mergedAt * 1000)).toLocalTime();
    return QStringLiteral("✦ ") + at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" ‘") +
           fromDevice + QStringLiteral("’와 동기화됨");
}

QPointer<SyncNoticeLabel> showSyncNotice(StickyController* note, double at, const QString& from, int lifeMs) {
    if (!note || !note->window) return nullptr;
    auto& shown = SyncNoticeShown::lastShownAt();
    if (const auto it = shown.constFind(note->id); it != shown.cend() && *it == at) return nullptr;
    shown.insert(note->id, at);

    QPointer<SyncNoticeLabel> label = new SyncNoticeLabel(note->window, syncNoticeText(at, from));
    label->show();
    // The label is the timer's context: a note deleted first takes its label and the pending fade along.
    QTimer::singleShot(lifeMs, label.data(), [label] {
        auto* effect = new QGraphicsOpacityEffect(label);
        label->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", label);
        fade->setDuration(SyncNoticeLabel::fadeMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        QObject::connect(fade, &QPropertyAnimation::finished, label, &QObject::deleteLater);
        fade->start();
    });
    return label;
}
