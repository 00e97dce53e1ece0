#include "notes/paper_widgets.h"

#include <QTest>
#include <gtest/gtest.h>

TEST(PaperWidgets, ColoursFollowTheAppearance) {
    EXPECT_EQ(PaperTheme::paperTop().resolve(true), QColor::fromRgbF(0.165f, 0.153f, 0.141f));
    EXPECT_EQ(PaperTheme::paperTop().resolve(false), QColor::fromRgbF(0.992f, 0.984f, 0.957f));
    EXPECT_EQ(PaperTheme::gold().resolve(true), PaperTheme::gold().resolve(false));

    QWidget dark;
    QPalette p = dark.palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, Qt::white);
    dark.setPalette(p);
    RuleLine rule(&dark);
    EXPECT_FALSE(rule.focused());
    EXPECT_EQ(rule.currentColor(), PaperTheme::rule().dark);
    rule.setFocused(true);
    EXPECT_EQ(rule.currentColor(), PaperTheme::gold().dark);
}

TEST(PaperWidgets, FocusAndClickCallbacks) {
    QWidget window;
    PaperTextField field(&window);
    PaperSecureField secret(&window);
    field.configurePaperStyle();
    secret.configurePaperStyle();
    EXPECT_FALSE(field.hasFrame());
    EXPECT_EQ(secret.echoMode(), QLineEdit::Password);
    QList<bool> calls;
    field.onFocus = [&](bool on) { calls << on; };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    field.setFocus();
    EXPECT_EQ(calls, QList<bool>{true});
    secret.setFocus();
    EXPECT_EQ(calls, QList<bool>{true}) << "losing the focus is the owner's to report";
    // A field that refuses the focus reports nothing.
    field.setEnabled(false);
    field.setFocus();
    EXPECT_EQ(calls, QList<bool>{true});

    RowClickCatcher row(&window);
    row.resize(50, 20);
    QTest::mouseClick(&row, Qt::LeftButton); // no callback: swallowed silently
    int clicked = 0;
    row.onClick = [&] { ++clicked; };
    QTest::mouseClick(&row, Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(LinkButton("x").cursor().shape(), Qt::PointingHandCursor);
}
