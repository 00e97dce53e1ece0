#include "core/palette.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_screens.h"
#include "support/recording_app.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenu>
#include <QScreen>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

const ScreenInfo kMain{"MAIN-UUID", {0, 0, 1000, 800}, {0, 40, 1000, 740}};

NoteInit noteWith(const QString& text) {
    NoteInit init;
    init.id = "emoji";
    init.fields.color = PALETTE[0].color;
    init.frame = {100, 100, 240, 200};
    init.text = text;
    return init;
}

// Pixels whose channels differ: a black outline or grey edges have none, a colour emoji has many.
int colouredPixels(const QImage& drawn) {
    const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (p.alpha() > 128 && std::max({std::abs(p.red() - p.green()), std::abs(p.green() - p.blue()),
                                             std::abs(p.red() - p.blue())}) > 60)
                ++n;
        }
    return n;
}

// Of the drawn text (the body is transparent).
int colouredPixels(NoteTextView* view) {
    return colouredPixels(view->viewport()->grab().toImage());
}

// The header's title alone, on a transparent ground.
QImage headerTitle(StickyController& c) {
    QImage image(c.titleLabel->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    c.titleLabel->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The link menu of a note, drawn as it pops up.
QImage linkMenu(StickyController* c) {
    QMenu menu;
    c->populateLinkMenu(&menu);
    menu.resize(menu.sizeHint());
    return menu.grab().toImage();
}

} // namespace

// The system font's own black 😀 (DejaVu Sans holds one) gives way to the colour emoji font, as
// emoji it lacks always did; text around them keeps its look.
TEST(NoteEmoji, DrawnInColour) {
    FakeScreens screens({kMain});
    struct Case {
        const char* name;
        const char* text;
        bool coloured;
    } cases[] = {
        {"one the system font has its own outline of", "😀", true},
        {"one only the emoji font has", "🥚", true},
        {"text-style by default", "☺", false},
        {"plain text", "가나 abc 123", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        StickyController c(noteWith(QString::fromUtf8(k.text)));
        EXPECT_EQ(colouredPixels(c.textView) > 20, k.coloured) << colouredPixels(c.textView);
    }
}

// The emoji font lives in the layout: the characters keep their formats, and what the user types
// next to an emoji (a composition in progress included) leaves it in colour.
TEST(NoteEmoji, StaysInColourThroughTypingAndComposition) {
    FakeScreens screens({kMain});
    StickyController c(noteWith("a"));
    NoteTextView* view = c.textView;
    view->moveCursor(QTextCursor::End);
    view->insertPlainText(QString::fromUtf8("😀 "));
    EXPECT_GT(colouredPixels(view), 20);
    EXPECT_TRUE(view->document()->begin().charFormat().fontFamilies().isNull());
    QTextCursor at(view->document());
    at.setPosition(2);
    EXPECT_TRUE(at.charFormat().fontFamilies().isNull()) << "the emoji's own format is left alone";

    QTextCharFormat underline;
    underline.setFontUnderline(true);
    QInputMethodEvent composing(QString::fromUtf8("ㄱ"), {{QInputMethodEvent::TextFormat, 0, 1, underline}});
    view->setFocus();
    QCoreApplication::sendEvent(view, &composing);
    const auto hasFormat = [&](auto test) {
        const QList<QTextLayout::FormatRange> formats = view->document()->begin().layout()->formats();
        return std::any_of(formats.begin(), formats.end(), test);
    };
    EXPECT_TRUE(hasFormat([](const QTextLayout::FormatRange& r) { return r.format.fontUnderline(); }))
        << "the composition keeps its underline";
    EXPECT_GT(colouredPixels(view), 20) << "while composing";

    QInputMethodEvent next(QString::fromUtf8("ㄴ"), {{QInputMethodEvent::TextFormat, 0, 1, underline}});
    next.setCommitString(QString::fromUtf8("가"));
    QCoreApplication::sendEvent(view, &next);
    EXPECT_EQ(view->text(), QString::fromUtf8("a😀 가"));
    EXPECT_TRUE(hasFormat([](const QTextLayout::FormatRange& r) { return r.format.fontUnderline(); }))
        << "a commit with a new composition keeps its underline";
    EXPECT_GT(colouredPixels(view), 20) << "after a commit";

    QInputMethodEvent done;
    done.setCommitString(QString::fromUtf8("나"));
    QCoreApplication::sendEvent(view, &done);
    view->undo();
    view->redo();
    EXPECT_GT(colouredPixels(view), 20) << "after undo and redo";
}

// A note's title in its header and in another note's link menu shows its emoji in colour, as the
// body does, and an "&" as typed.
TEST(NoteEmoji, TitlesInTheHeaderAndTheLinkMenuAsTyped) {
    FakeScreens screens({kMain});
    {
        SCOPED_TRACE("the header");
        StickyController plain(noteWith("웃음 abc"));
        StickyController emoji(noteWith(QString::fromUtf8("웃음 😀")));
        plain.window->resize(240, 200);
        emoji.window->resize(240, 200);
        emoji.titleLabel->setLinked(emoji.titleLabel->plainText(), 1); // the link count follows it
        EXPECT_EQ(colouredPixels(headerTitle(plain)), 0);
        EXPECT_GT(colouredPixels(headerTitle(emoji)), 20);
    }
    SCOPED_TRACE("the link menu");
    RecordingApp app;
    StickyController* a = app.add("A", "a");
    app.add("B", "Tom & Jerry");
    const QImage without = linkMenu(a);
    app.add("C", QString::fromUtf8("웃음 😀"));
    QMenu menu;
    a->populateLinkMenu(&menu);
    QStringList titles;
    for (QAction* action : menu.actions())
        titles << action->text();
    EXPECT_TRUE(titles.contains("Tom && Jerry")) << titles.join('|').toStdString();
    EXPECT_GT(colouredPixels(linkMenu(a)), colouredPixels(without) + 20);
}

// A long first line is cut by width with "…" in another note's link menu, as the header cuts it: the
// menu stays narrower than the screen and every title's text ends inside it, emoji in colour and "&"
// as typed.
TEST(NoteEmoji, ALongTitleIsCutByWidthInTheLinkMenu) {
    FakeScreens screens({kMain});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QString title;
    } cases[] = {
        {"words", QStringLiteral("a long first line of words ").repeated(40)},
        {"no spaces", QString(400, u'x')},
        {"wide Hangul", QString(300, u'가')},
        {"\"&\" and emoji", QString::fromUtf8("Tom & Jerry 😀🥚 ").repeated(30)},
        {"emoji alone", QString::fromUtf8("😀🥚").repeated(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingApp app;
        StickyController* a = app.add("A", "a");
        app.add("B", c.title + "\n본문");
        QMenu menu;
        a->populateLinkMenu(&menu);
        QAction* item = nullptr;
        for (QAction* action : menu.actions())
            if (action->data() == "B") item = action;
        ASSERT_TRUE(item);
        const QString shown = item->text();
        ASSERT_TRUE(shown.endsWith(u'…')) << shown.toStdString();
        QString typed = shown.chopped(1);
        EXPECT_TRUE(c.title.startsWith(typed.replace("&&", "&")))
            << "the start as typed: " << shown.toStdString();
        EXPECT_GT(typed.size(), 3);

        menu.resize(menu.sizeHint());
        EXPECT_LE(menu.width(), screen.width() / 2) << "not as wide as the screen";
        // The item's text ends inside the item, short of the menu's border.
        const QImage drawn = menu.grab().toImage();
        const QRect row = menu.actionGeometry(item).adjusted(0, 2, -2, -2);
        const QRgb ground = drawn.pixel(row.right(), row.center().y());
        int rightmost = -1;
        for (int x = row.left(); x <= row.right(); ++x)
            for (int y = row.top(); y <= row.bottom(); ++y)
                if (drawn.pixel(x, y) != ground) rightmost = x;
        EXPECT_GT(rightmost, row.center().x()) << "the title fills the item";
        EXPECT_LT(rightmost, row.right() - 2) << "the text runs to the edge of the menu";
    }
    RecordingApp app;
    StickyController* a = app.add("A", "a");
    app.add("B", QString::fromUtf8("😀🥚 ").repeated(100));
    EXPECT_GT(colouredPixels(linkMenu(a)), 20) << "emoji in colour, up to the cut";
}
