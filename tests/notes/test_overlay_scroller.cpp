#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/overlay_scroller.h"
#include "notes/sticky_controller.h"
#include "support/fake_screens.h"

#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

TEST(OverlayScroller, ThumbSpan) {
    struct Case {
        const char* name;
        double track;
        int min, max, page, value;
        ThumbSpan want;
    } cases[] = {
        {"nothing to scroll", 100, 0, 0, 10, 0, {0, 100}},
        {"half a page more, at the top", 100, 0, 10, 20, 0, {0, 100.0 * 20 / 30}},
        {"at the bottom", 100, 0, 10, 20, 10, {100 - 100.0 * 20 / 30, 100.0 * 20 / 30}},
        {"long text keeps a thumb to grab", 100, 0, 10000, 10, 5000, {40, 20}},
        {"value past the end is clamped", 100, 0, 10000, 10, 20000, {80, 20}},
        {"track shorter than the least thumb", 12, 0, 100, 10, 50, {0, 12}},
        {"no track", 0, 0, 100, 10, 50, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThumbSpan t = thumbSpan(c.track, c.min, c.max, c.page, c.value);
        EXPECT_NEAR(t.offset, c.want.offset, 1e-9);
        EXPECT_NEAR(t.length, c.want.length, 1e-9);
    }
}

// A long note: Qt's opaque bar never shows; the thin one appears while scrolling, inside the paper
// (clear of the border and the rounded corner), goes away after a moment, and its thumb drags.
TEST(OverlayScroller, ShowsWhileScrollingInsideThePaper) {
    FakeScreens screens({{"MAIN", {0, 0, 1000, 800}, {0, 0, 1000, 800}}});
    NoteInit init;
    init.id = "long";
    init.fields.color = PALETTE[0].color;
    init.frame = {100, 100, 240, 200};
    init.text = QString("줄\n").repeated(200);
    StickyController c(init);
    c.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
    NoteTextView* view = c.textView;
    OverlayScroller* bar = view->overlayScroller;
    QScrollBar* qtBar = view->verticalScrollBar();
    ASSERT_GT(qtBar->maximum(), 0);
    EXPECT_FALSE(qtBar->isVisible());
    EXPECT_FALSE(bar->isVisible()) << "nothing scrolled yet";

    qtBar->setValue(qtBar->maximum() / 2);
    ASSERT_TRUE(bar->isVisible());
    const QRect inWindow(bar->mapTo(c.window, QPoint(0, 0)), bar->size());
    EXPECT_LE(inWindow.right(), c.window->width() - 1 - OverlayScroller::edgeInset + 1);
    EXPECT_GE(inWindow.left(),
              c.window->width() - OverlayScroller::edgeInset - OverlayScroller::thickness - 1);
    EXPECT_LE(inWindow.bottom(), c.window->height() - OverlayScroller::bottomInset);
    EXPECT_GE(inWindow.top(), view->mapTo(c.window, QPoint(0, 0)).y());

    const ThumbSpan t = bar->thumb();
    const int before = qtBar->value();
    const QPoint grab(OverlayScroller::thickness / 2, int(t.offset + t.length / 2));
    QTest::mousePress(bar, Qt::LeftButton, {}, grab);
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(0, 30)),
                     bar->mapToGlobal(QPointF(grab + QPoint(0, 30))), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grab + QPoint(0, 30));
    EXPECT_GT(qtBar->value(), before);

    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, OverlayScroller::shownMs + 1500));
}
