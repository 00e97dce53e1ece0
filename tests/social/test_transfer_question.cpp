// The "송금 확인" question answers only to input the user began after it could be read.
#include "core/transfer_press.h"
#include "features/transfer_question.h"
#include "support/manual_clock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The question over a window of its own, on a virtual clock, and what it answered.
struct Question {
    Question() {
        parent.resize(300, 200);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
        box = askRepeatOrNew(&parent, {"me", "bob", 10, "LMR", {}}, clock,
                             [this](TransferChoice c) { answered = c; });
        EXPECT_TRUE(box && QTest::qWaitForWindowExposed(box));
    }
    ~Question() {
        if (box) delete box.data();
    }
    QAbstractButton* button(const QString& label) const {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == label) return b;
        return nullptr;
    }
    QWidget* keyTarget() const { return box->focusWidget() ? box->focusWidget() : box.data(); }
    // A key event as the window system delivers it; `repeat` marks the auto-repeat of a held key.
    void key(QEvent::Type type, Qt::Key k, bool repeat = false, Qt::KeyboardModifiers mods = {}) {
        const QString text = k == Qt::Key_Return ? QStringLiteral("\r") : k == Qt::Key_Space ? " " : "";
        QKeyEvent e(type, k, mods, text, repeat);
        QApplication::sendEvent(keyTarget(), &e);
    }
    void held(Qt::Key k) { // the auto-repeat of a key that went down before the box was read
        key(QEvent::KeyPress, k, true);
        key(QEvent::KeyRelease, k, true);
        key(QEvent::KeyPress, k, true);
    }
    bool ready() const { return button(repeatAnswerText)->isEnabled() && button(newAnswerText)->isEnabled(); }

    VirtualClock clock;
    QWidget parent;
    QPointer<QMessageBox> box;
    std::optional<TransferChoice> answered;
};

} // namespace

// Each row acts on the open box as a hurried user would; the box must still stand (no answer) or have
// the answer the user chose once it could be read.
TEST(TransferQuestion, OnlyInputBegunAfterReadingAnswers) {
    const double read = transferQuestionReadingSeconds;
    struct Case {
        const char* name;
        std::function<void(Question&)> act;
        std::optional<TransferChoice> answer;
    } cases[] = {
        {"a click on 새 송금 at once",
         [](Question& q) { QTest::mouseClick(q.button(newAnswerText), Qt::LeftButton); }, std::nullopt},
        {"a click on 새 송금 just before the delay ends",
         [&](Question& q) {
             q.clock.advance(read * 0.9);
             QTest::mouseClick(q.button(newAnswerText), Qt::LeftButton);
         },
         std::nullopt},
        {"Return, Space and Alt+N at once",
         [](Question& q) {
             QTest::keyClick(q.keyTarget(), Qt::Key_Return);
             QTest::keyClick(q.keyTarget(), Qt::Key_Space);
             QTest::keyClick(q.keyTarget(), Qt::Key_N, Qt::AltModifier);
         },
         std::nullopt},
        {"Escape at once cancels",
         [&](Question& q) {
             q.clock.advance(read * 0.2);
             QTest::keyClick(q.keyTarget(), Qt::Key_Escape);
         },
         TransferChoice::none},
        {"a double click whose second click comes just after the wait",
         [&](Question& q) {
             q.clock.advance(read * 0.9);
             QTest::mouseClick(q.button(newAnswerText), Qt::LeftButton);
             q.clock.advance(read * 0.2);
             ASSERT_TRUE(q.ready());
             QTest::mouseClick(q.button(newAnswerText), Qt::LeftButton);
         },
         std::nullopt},
        {"a click during the wait does not restart it: a click a moment after it ends answers",
         [&](Question& q) {
             q.clock.advance(read * 0.9);
             QTest::mouseClick(q.button(newAnswerText), Qt::LeftButton);
             q.clock.advance(read * 0.9);
             QTest::mouseClick(q.button(newAnswerText), Qt::LeftButton);
         },
         TransferChoice::fresh},
        {"Return held from before, past the delay",
         [&](Question& q) {
             for (int i = 0; i < 15; ++i) {
                 q.held(Qt::Key_Return);
                 q.clock.advance(0.1);
             }
             q.clock.advance(read);
             ASSERT_TRUE(q.ready());
             q.held(Qt::Key_Return);
             q.key(QEvent::KeyRelease, Qt::Key_Return);
         },
         std::nullopt},
        {"Space held from before, released once the box was read",
         [&](Question& q) {
             q.clock.advance(read);
             ASSERT_TRUE(q.ready());
             q.held(Qt::Key_Space);
             q.key(QEvent::KeyRelease, Qt::Key_Space);
         },
         std::nullopt},
        {"a mouse button down from before, released on 새 송금",
         [&](Question& q) {
             q.clock.advance(read);
             QTest::mouseRelease(q.button(newAnswerText), Qt::LeftButton);
         },
         std::nullopt},
        {"a click on 새 송금 once read",
         [&](Question& q) {
             q.clock.advance(read);
             QTest::mouseClick(q.button(newAnswerText), Qt::LeftButton);
         },
         TransferChoice::fresh},
        {"Return once read: the default, a repeat",
         [&](Question& q) {
             q.clock.advance(read);
             QTest::keyClick(q.keyTarget(), Qt::Key_Return);
         },
         TransferChoice::repeat},
        {"Alt+N once read",
         [&](Question& q) {
             q.clock.advance(read);
             QTest::keyClick(q.keyTarget(), Qt::Key_N, Qt::AltModifier);
         },
         TransferChoice::fresh},
        {"Escape once read",
         [&](Question& q) {
             q.clock.advance(read);
             QTest::keyClick(q.keyTarget(), Qt::Key_Escape);
         },
         TransferChoice::none},
        {"Return pressed once read after a click during the delay",
         [&](Question& q) {
             QTest::mouseClick(q.button(newAnswerText), Qt::LeftButton);
             q.clock.advance(read);
             QTest::keyClick(q.keyTarget(), Qt::Key_Return);
         },
         TransferChoice::repeat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Question q;
        EXPECT_FALSE(q.ready());
        c.act(q);
        QTest::qWait(200); // a mnemonic clicks the way a click looks: a moment later
        EXPECT_EQ(q.answered, c.answer);
        EXPECT_EQ(bool(q.box), !c.answer.has_value()) << "the box stands until it is answered";
    }
}

// The box says in its own text why its buttons wait, and then that they are ready.
TEST(TransferQuestion, TheBoxSaysWhyItWaits) {
    Question q;
    EXPECT_EQ(q.box->informativeText(), transferQuestionWaitText);
    EXPECT_TRUE(transferQuestionWaitText.contains(QStringLiteral("1초")));
    q.clock.advance(transferQuestionReadingSeconds);
    EXPECT_TRUE(q.ready());
    EXPECT_EQ(q.box->informativeText(), transferQuestionReadyText);
}

// The wait counts from the moment the box is on screen: time spent before it showed does not count.
TEST(TransferQuestion, TheWaitStartsOnScreen) {
    VirtualClock clock;
    QMessageBox box;
    QAbstractButton* yes = box.addButton(QMessageBox::Yes);
    holdAnswersUntilRead(&box, clock);
    clock.advance(5);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    clock.advance(transferQuestionReadingSeconds * 0.6);
    EXPECT_FALSE(yes->isEnabled());
    clock.advance(transferQuestionReadingSeconds * 0.6);
    EXPECT_TRUE(yes->isEnabled());
}
