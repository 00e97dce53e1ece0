#include "features/transfer_question.h"

#include "core/transfer_press.h"
#include "notes/plain_text_widgets.h"
#include "platform/window_system.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QWindow>
#include <limits>

namespace {

// A key or mouse button, told apart in one table.
using InputId = qint64;
InputId keyId(int key) {
    return key;
}
InputId buttonId(Qt::MouseButton button) {
    return -qint64(button);
}

// Watches every input event bound for the box (a filter on the application: key events go to
// whichever widget of the box holds the focus, or to the box itself while its buttons are disabled).
// Each input is judged by when the user made it: the event's own time from the window system where
// there is one (X11), else the moment it is handled.
class ReadingGuard : public QObject {
public:
    ReadingGuard(QMessageBox* box, Clock& clock, double seconds)
        : QObject(box), box_(box), clock_(clock), seconds_(seconds) {
        setAnswersEnabled(false);
        box_->setInformativeText(transferQuestionWaitText);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        if (e->type() == QEvent::Expose && target == box_->windowHandle()) {
            // The wait starts once the box is on screen, not when it was asked for.
            if (state_ == State::hidden && box_->windowHandle()->isExposed()) {
                state_ = State::waiting;
                wait_ = clock_.after(QStringLiteral("transfer question reading"), seconds_, this,
                                     [this] { showReady(); });
            }
            return false;
        }
        if (!inBox(target)) return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(e);
            if (!answers(buttonId(mouse->button()), mouse)) return swallow(e);
            buttonsDown_.setFlag(mouse->button());
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(e);
            noteRelease(buttonId(mouse->button()), mouse);
            if (!buttonsDown_.testFlag(mouse->button())) return swallow(e);
            buttonsDown_.setFlag(mouse->button(), false);
            return false;
        }
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(e);
            // Cancelling is always safe: Escape needs no wait, though the buttons may not take it yet.
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                if (e->type() == QEvent::KeyPress) {
                    box_->reject();
                    return swallow(e);
                }
                return false;
            }
            // A held key's repeat belongs to its first press: it answers only when that press did.
            if (key->isAutoRepeat() && !keysDown_.contains(key->key())) {
                if (e->type() == QEvent::KeyPress) noteEarly(keyId(key->key()), key);
                return swallow(e);
            }
            if (key->isAutoRepeat()) return false;
            // An accepted override keeps a mnemonic (Alt+N) from firing: the key press then comes here.
            if (e->type() == QEvent::ShortcutOverride)
                return judged(keyId(key->key()), key) ? false : swallow(e);
            if (!answers(keyId(key->key()), key)) return swallow(e);
            keysDown_.insert(key->key());
            return false;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(e);
            noteRelease(keyId(key->key()), key);
            if (!keysDown_.contains(key->key())) return swallow(e);
            if (!key->isAutoRepeat()) keysDown_.remove(key->key());
            return false;
        }
        case QEvent::Shortcut:
            return state_ == State::ready ? false : swallow(e);
        default:
            return false;
        }
    }

private:
    enum class State {
        hidden,  // not yet on screen
        waiting, // on screen, the reading second runs
        marking, // the buttons show ready; the window system's time of that moment is on its way
        ready,   // inputs made from `readyAt_` on may answer
    };

    bool inBox(QObject* target) const {
        auto* w = qobject_cast<QWidget*>(target);
        return w && (w == box_ || box_->isAncestorOf(w));
    }
    static bool swallow(QEvent* e) {
        e->accept();
        return true;
    }
    // When the user made the input, in the clock of `readyAt_`.
    qint64 madeAt(const QInputEvent* e) const {
        if (!serverTimes_) return qint64(clock_.now() * 1000);
        // The window system's clock is 32 bits of milliseconds that wrap: read it near the mark.
        return qint64(readyMark_) + qint32(quint32(e->timestamp()) - readyMark_);
    }
    // Whether the press may answer (and it is remembered as part of its burst either way). A press
    // made before the box showed its buttons ready was meant for what stood there before; so is every
    // later press of the same key or button that follows its last one closer than a deliberate new
    // press would (a double click, a hammered or held key), so a burst begun early never reaches a
    // button however long it lasts.
    bool answers(InputId id, const QInputEvent* e) {
        const bool ok = judged(id, e);
        if (ok)
            burst_.remove(id);
        else
            noteEarly(id, e);
        return ok;
    }
    // The same judgement, remembering nothing.
    bool judged(InputId id, const QInputEvent* e) const {
        // Before the mark comes back, an input that reaches the box was made before it.
        if (state_ != State::ready) return false;
        const qint64 at = madeAt(e);
        if (at < readyAt_) return false;
        const auto last = burst_.constFind(id);
        if (last == burst_.cend()) return true;
        return *last != burstUnknown && at - *last >= burstGapMs;
    }
    void noteEarly(InputId id, const QInputEvent* e) {
        burst_.insert(id, state_ == State::ready ? madeAt(e) : burstUnknown);
    }
    void noteRelease(InputId id, const QInputEvent* e) {
        if (burst_.contains(id)) noteEarly(id, e);
    }

    void showReady() {
        setAnswersEnabled(true);
        // The shorter text keeps the room of the longer one: the buttons stay where the user saw them.
        if (auto* label = box_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setMinimumSize(label->size());
        box_->setInformativeText(transferQuestionReadyText);
        // What the user sees is on screen before the moment is marked: input made after it was made
        // on buttons shown ready.
        box_->repaint();
        state_ = State::marking;
        QWindow* window = box_->windowHandle();
        serverTimes_ = WindowSystem::askServerTime(window, this, [this](quint32 time) {
            readyMark_ = time;
            readyAt_ = time;
            becomeReady();
        });
        if (!serverTimes_) {
            readyAt_ = qint64(clock_.now() * 1000);
            becomeReady();
        }
    }
    void becomeReady() {
        state_ = State::ready;
        // A burst whose times were not known (it came before the mark) counts from here.
        for (auto it = burst_.begin(); it != burst_.end(); ++it)
            if (*it == burstUnknown) *it = readyAt_;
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

    static constexpr qint64 burstUnknown = std::numeric_limits<qint64>::min();
    // Presses of one key or button closer than this are one burst: a double click's second click, a
    // hammered key. A new, deliberate press comes after a longer pause.
    static constexpr qint64 burstGapMs = 500;

    QMessageBox* box_;
    Clock& clock_;
    double seconds_;
    State state_ = State::hidden;
    bool serverTimes_ = false;
    quint32 readyMark_ = 0;
    qint64 readyAt_ = 0;
    ClockJob wait_;
    QHash<InputId, qint64> burst_;   // keys and buttons pressed too early: their last press or release
    QSet<int> keysDown_;             // keys pressed on the box as answers, not yet released
    Qt::MouseButtons buttonsDown_{}; // the same for mouse buttons
};

} // namespace

void holdAnswersUntilRead(QMessageBox* box, Clock& clock, double seconds) {
    new ReadingGuard(box, clock, seconds);
}

QPointer<QMessageBox> askRepeatOrNew(QWidget* near, const WalletIntent& intent, Clock& clock,
                                     std::function<void(TransferChoice)> answer) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("송금 확인"), QString(),
                                QMessageBox::NoButton, near);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(near ? Qt::WindowModal : Qt::ApplicationModal);
    setPlainMessageText(*box, repeatQuestionText(intent), transferQuestionWaitText);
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
