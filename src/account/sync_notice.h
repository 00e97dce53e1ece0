#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class StickyController;

// The last merge time shown on each note, so one merge shows one notice. Memory only.
namespace SyncNoticeShown {
QHash<QString, double>& lastShownAt();
}

// "✦ 12:03:04 ‘다른컴퓨터’와 동기화됨" along the bottom edge of a note, faded out and removed after
// its life. It follows the note's width and bottom edge when the note is resized.
class SyncNoticeLabel : public QWidget {
    Q_OBJECT
public:
    SyncNoticeLabel(QWidget* container, const QString& text);
    QString text() const { return text_; }

    static constexpr int lifeMs = 9000;
    static constexpr int fadeMs = 400;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void follow();
    QString text_;
};

QString syncNoticeText(double mergedAt, const QString& fromDevice);

// Shows the notice on the note for the merge at `at` (seconds since 1970) from the named device;
// nothing when this merge was already shown on it. The label is the note's; closing or deleting the
// note first is harmless.
QPointer<SyncNoticeLabel> showSyncNotice(StickyController* note, double at, const QString& from,
                                         int lifeMs = SyncNoticeLabel::lifeMs);
