#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The download's progress window: a stay-on-top tool window with a status line, a bar that is busy
// until the size is known, and "취소". Closing it from the window manager is "취소" too.
class UpdateProgressPanel : public QWidget {
public:
    explicit UpdateProgressPanel(const QString& version);

    std::function<void()> onCancel;
    // A close asked by the application (its quit) once nothing can be cancelled: it is refused.
    std::function<void()> onQuitRefused;

    void setStatus(const QString& text);
    QString status() const;
    // Without a known size (total < 1) nothing changes; else the bar shows the share and the label the
    // byte counts.
    void setProgress(qint64 received, qint64 total);
    // Once the download is done there is nothing left to cancel: the button goes and a close is ignored.
    void endCancel();
    void cancelTapped();
    // The update let go of what it started: a quit may close the panel again.
    void allowClose() { quitAllowed_ = true; }
    QProgressBar* bar() const { return bar_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* label_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    bool cancellable_ = true;
    bool quitAllowed_ = false;
};
