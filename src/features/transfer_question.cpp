#include "features/transfer_question.h"

#include "core/transfer_press.h"
#include "notes/plain_text_widgets.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QWindow>

namespace {

// Watches every input event bound for the box (a filter on the application: key events go to
// whichever widget of the box holds the focus, or to the box itself while its buttons are disabled).
class ReadingGuard : public QObject {
public:
    ReadingGuard(QDialog* box, Clock& clock, double seconds)
        : QObject(box), box_(box), clock_(clock), seconds_(seconds) {
        setAnswersEnabled(false);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        if (e->type() == QEvent::Expose && target == box_->windowHandle()) {
            // The wait starts once the box is on screen, not when it was asked for.
            if (!onScreen_ && box_->windowHandle()->isExposed()) {
                onScreen_ = true;
                waitAgain();
            }
            return false;
        }
        if (!inBox(target)) return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const Qt::MouseButton button = static_cast<QMouseEvent*>(e)->button();
            if (!ready_) return swallowPress(e);
            buttonsDown_.setFlag(button);
            return false;
        }
        case QEvent::MouseButtonRelease: {
            const Qt::MouseButton button = static_cast<QMouseEvent*>(e)->button();
            if (!ready_ || !buttonsDown_.testFlag(button)) return swallow(e);
            buttonsDown_.setFlag(button, false);
            return false;
        }
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(e);
            // An accepted override keeps a mnemonic (Alt+R) from firing: the key press then comes here.
            if (!ready_) return e->type() == QEvent::KeyPress ? swallowPress(e) : swallow(e);
            if (key->isAutoRepeat()) return keysDown_.contains(key->key()) ? false : swallow(e);
            keysDown_.insert(key->key());
            return false;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(e);
            if (!ready_ || !keysDown_.contains(key->key())) return swallow(e);
            if (!key->isAutoRepeat()) keysDown_.remove(key->key());
            return false;
        }
        case QEvent::Shortcut:
            return ready_ ? false : swallow(e);
        default:
            return false;
        }
    }

private:
    bool inBox(QObject* target) const {
        auto* w = qobject_cast<QWidget*>(target);
        return w && (w == box_ || box_->isAncestorOf(w));
    }
    bool swallow(QEvent* e) {
        e->accept();
        return true;
    }
    // A press while the box is not yet read was meant for what stood there before: the wait starts
    // over, so a stream of presses (a hammered or held key) never reaches a button.
    bool swallowPress(QEvent* e) {
        waitAgain();
        return swallow(e);
    }
    void waitAgain() {
        if (!onScreen_) return;
        wait_.cancel();
        wait_ = clock_.after(QStringLiteral("transfer question reading"), seconds_, this, [this] {
            ready_ = true;
            setAnswersEnabled(true);
        });
    }
    void setAnswersEnabled(bool enabled) {
        const QList<QAbstractButton*> buttons = box_->findChildren<QAbstractButton*>();
        for (QAbstractButton* b : buttons)
            b->setEnabled(enabled);
        if (!enabled) return;
        // Disabled buttons gave up the focus: it goes back to the default answer.
        for (QAbstractButton* b : buttons)
            if (auto* push = qobject_cast<QPushButton*>(b); push && push->isDefault()) push->setFocus();
    }

    QDialog* box_;
    Clock& clock_;
    double seconds_;
    bool onScreen_ = false;
    bool ready_ = false;
    ClockJob wait_;
    QSet<int> keysDown_;             // keys pressed on the box once it was read, not yet released
    Qt::MouseButtons buttonsDown_{}; // the same for mouse buttons
};

} // namespace

void holdAnswersUntilRead(QDialog* box, Clock& clock, double seconds) {
    new ReadingGuard(box, clock, seconds);
}

QPointer<QMessageBox> askRepeatOrNew(QWidget* near, const WalletIntent& intent, Clock& clock,
                                     std::function<void(TransferChoice)> answer) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("송금 확인"), QString(),
                                QMessageBox::NoButton, near);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(near ? Qt::WindowModal : Qt::ApplicationModal);
    setPlainMessageText(*box, repeatQuestionText(intent));
    // Repeating can never pay twice: it is the default.
    QPushButton* repeat = box->addButton(repeatAnswerText, QMessageBox::AcceptRole);
    QPushButton* fresh = box->addButton(newAnswerText, QMessageBox::ActionRole);
    box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box->setDefaultButton(repeat);
    holdAnswersUntilRead(box, clock);
    QObject::connect(box, &QMessageBox::finished, box, [box, repeat, fresh, answer = std::move(answer)] {
        const QAbstractButton* clicked = box->clickedButton();
        answer(clicked == repeat  ? TransferChoice::repeat
               : clicked == fresh ? TransferChoice::fresh
                                  : TransferChoice::none);
    });
    box->open();
    return box;
}
