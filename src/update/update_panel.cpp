/*
 * Shows a download's progress and turns both the button and a window close into one cancel. Two
 * flags steer it: the first cancel or endCancel() ends cancelling, and from then on closeEvent()
 * refuses closes until allowClose() is called. The owner feeds in text and byte counts and hears
 * back through the two callbacks.
 */
#include "update/update_panel.h"

#include "update/update_policy.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

UpdateProgressPanel::UpdateProgressPanel(const QString& version)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                           Qt::WindowCloseButtonHint),
      label_(new QLabel(this)), bar_(new QProgressBar(this)),
      cancel_(new QPushButton(QStringLiteral("취소"), this)) {
    // A close only hides the window; whoever made the panel has to delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("루모라 스티커 v") + version + QStringLiteral(" 받는 중"));
    setFixedSize(340, 104);
    label_->setTextFormat(Qt::PlainText);
    label_->setGeometry(16, 104 - 62 - 18, 308, 18);
    label_->setText(QStringLiteral("연결 중…"));
    bar_->setGeometry(16, 104 - 40 - 14, 308, 14);
    bar_->setTextVisible(false);
    bar_->setRange(0, 0); // busy until the size is known
    cancel_->setGeometry(252, 104 - 8 - 26, 72, 26);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &UpdateProgressPanel::cancelTapped);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void UpdateProgressPanel::setStatus(const QString& text) {
    label_->setText(text);
}

QString UpdateProgressPanel::status() const {
    return label_->text();
}

void UpdateProgressPanel::setProgress(qint64 received, qint64 total) {
    const std::optional<QString> text = UpdateRules::progressLabel(received, total);
    // No text means total < 1, so the division below never meets a zero.
    if (!text) return;
    bar_->setRange(0, 100);
    bar_->setValue(int(double(received) / double(total) * 100.0));
    label_->setText(*text);
}

void UpdateProgressPanel::endCancel() {
    cancellable_ = false;
    cancel_->setEnabled(false);
}

void UpdateProgressPanel::cancelTapped() {
    if (!cancellable_) return;
    // Cleared before the callback, so a second cancel arriving from inside onCancel does nothing.
    // onCancel must not delete the panel, as hide() still runs after it.
    cancellable_ = false;
    if (onCancel) onCancel();
    hide();
}

void UpdateProgressPanel::closeEvent(QCloseEvent* event) {
    if (!cancellable_ && !quitAllowed_) {
        event->ignore();
        // The window manager's close is the user's; the application's own is a quit.
        if (!event->spontaneous() && onQuitRefused) onQuitRefused();
        return;
    }
    event->accept();
    // After allowClose() a close is no cancel, so onCancel is not called.
    if (!quitAllowed_) cancelTapped();
}
