#include "app/update_dialogs.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {
QPushButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

void pressOnFocus(QMessageBox* box, Qt::Key key) {
    QWidget* target = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(target, key);
}
} // namespace

// The prompt that comes by itself: Return and Enter start nothing, wherever the focus is; Escape is
// "나중에".
TEST(UpdatePrompt, SilentPromptTakesNoReturn) {
    std::optional<bool> answered;
    QPointer<QMessageBox> box = showUpdatePrompt(QStringLiteral("새 버전 v2.0.1"), QStringLiteral("notes"),
                                                 true, [&](bool now) { answered = now; });
    ASSERT_TRUE(box);
    EXPECT_EQ(box->defaultButton(), nullptr);
    EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Minimised and restored, hidden and shown: the button box would make "지금 업데이트" the default
    // again at each show.
    box->showMinimized();
    box->showNormal();
    box->hide();
    box->show();
    QTest::qWait(20);
    EXPECT_EQ(box->defaultButton(), nullptr);
    for (QAbstractButton* b : box->buttons())
        EXPECT_FALSE(qobject_cast<QPushButton*>(b)->isDefault()) << b->text().toStdString();
    for (QAbstractButton* b : box->buttons()) {
        b->setFocus();
        pressOnFocus(box, Qt::Key_Return);
        pressOnFocus(box, Qt::Key_Enter);
    }
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(answered.has_value());
    EXPECT_TRUE(box->isVisible());
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(answered.has_value());
    EXPECT_FALSE(*answered);
    QTest::qWait(10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(box);
}

// The prompt that came by itself, once the user clicks it (its text, its frame): the window is active
// but no button has been chosen, so neither Space nor Return answers it.
TEST(UpdatePrompt, AClickedSilentPromptNeedsAChoiceOfButton) {
    std::optional<bool> answered;
    QPointer<QMessageBox> box = showUpdatePrompt(QStringLiteral("새 버전 v2.0.1"), QStringLiteral("notes"),
                                                 true, [&](bool now) { answered = now; });
    ASSERT_TRUE(box);
    box->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 8));
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        pressOnFocus(box, key);
    QTest::qWait(20);
    EXPECT_FALSE(answered.has_value());
    EXPECT_TRUE(box->isVisible());
    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(UpdatePrompt, AnswersOnceByButtonOrClose) {
    struct Case {
        const char* name;
        bool silent;
        std::function<void(QMessageBox*)> act;
        bool expected;
    } cases[] = {
        {"update now", true, [](QMessageBox* b) { button(b, QStringLiteral("지금 업데이트"))->click(); },
         true},
        {"later", true, [](QMessageBox* b) { button(b, QStringLiteral("나중에"))->click(); }, false},
        {"window closed", true, [](QMessageBox* b) { b->close(); }, false},
        {"manual, Return", false, [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        bool got = !c.expected;
        QMessageBox* box =
            showUpdatePrompt(QStringLiteral("t"), QStringLiteral("x"), c.silent, [&](bool now) {
                ++calls;
                got = now;
            });
        c.act(box);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got, c.expected);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Release notes come from the server: shown as the characters they are.
TEST(UpdatePrompt, TextsArePlain) {
    QPointer<QMessageBox> box =
        showUpdateMessage(QStringLiteral("<b>t</b>"), QStringLiteral("<img src=\"/etc/x\"> 본문"));
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_EQ(box->informativeText(), QStringLiteral("<img src=\"/etc/x\"> 본문"));
    box->close();
}

// Three hundred lines of release notes scroll inside the box: the box fits the screen, its buttons
// are on it, and every line is still there as plain text.
TEST(UpdatePrompt, LongNotesScrollAndTheButtonsStayOnScreen) {
    QStringList lines;
    for (int i = 1; i <= 300; ++i)
        lines.append(QStringLiteral("%1. 고친 점 <b>%1</b>").arg(i));
    const QString text = lines.join(u'\n') + QStringLiteral("\n\n현재 v2.0.0 → v2.0.1");
    QPointer<QMessageBox> box = showUpdatePrompt(QStringLiteral("새 버전 v2.0.1"), text, false, {});
    QTest::qWait(20);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(box->frameGeometry().height(), screen.height());
    for (QAbstractButton* b : box->buttons())
        EXPECT_TRUE(screen.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())))
            << b->text().toStdString();
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    box->close();
}
