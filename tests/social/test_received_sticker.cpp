/*
 * Hands inbox items straight to the application and inspects the note that comes out, without
 * going through a poll. The body supplies text, colour, size and font, all of it limited to what
 * the screen and the editor can take, while the item supplies the origin that a reply needs. A
 * body that cannot be decoded ends in a notice instead of a note.
 */
#include "social_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTextCursor>

namespace {
// The origin is filled in for strangers too, so a test can show that the friend flag alone decides
// whether the note keeps it.
StickerInboxItem item(const QString& body, bool isFriend) {
    StickerInboxItem i;
    i.body = body;
    i.friend_ = isFriend;
    i.from = "bob";
    i.room = "dm:bob:me";
    i.seq = 7;
    return i;
}
QString json(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
} // namespace

class ReceivedSticker : public SocialTest {};

TEST_F(ReceivedSticker, CascadesFromTheCentreOfTheVisibleArea) {
    const QString body = json({{"text", "t"}, {"r", 1}, {"g", 1}, {"b", 0}, {"a", 1}, {"width", 240}, {"height", 220}, {"fontSize", 0}});
    app->spawnStickerNote(item(body, true));
    // The visible area is 1400 by 880 with its centre at (700, 440); a note of 240 by 220 centred
    // there starts at (580, 330). The font size 0 in the body becomes 14.
    EXPECT_EQ(app->notes.first()->frame(), (ScreenRect{580, 330, 240, 220}));
    EXPECT_EQ(app->notes.first()->fields.fontSize, 14);
    for (int i = 0; i < 8; ++i)
        app->add(QString::number(i), "x");
    app->spawnStickerNote(item(body, true));
    // Nine notes exist by now, yet the new one sits just 24 off the centre position on each axis
    // (604 - 580 and 330 - 306), so the cascade does not grow without end.
    EXPECT_EQ(app->notes.last()->frame(), (ScreenRect{604, 306, 240, 220}));
    EXPECT_EQ(app->saves, 2);
}

TEST_F(ReceivedSticker, SomeoneElsesNumbersStayBounded) {
    app->spawnStickerNote(item(json({{"text", "큰 스티커"}, {"r", 7}, {"g", -3}, {"b", 0.5}, {"a", 1}, {"width", 100000},
                                     {"height", 100000}, {"fontSize", 100}}),
                               false));
    StickyController* n = app->notes.first();
    // A size of 100000 shrinks to the whole visible area. In the same way red 7 becomes 1, green
    // -3 becomes 0 and font size 100 becomes 48.
    EXPECT_EQ(n->frame(), (ScreenRect{0, 0, 1400, 880}));
    EXPECT_EQ(n->fields.color, (Rgba{1, 0, 0.5, 1}));
    EXPECT_EQ(n->fields.fontSize, 48);
    EXPECT_FALSE(n->incomingFrom) << "a stranger's item carries no reply context";
    EXPECT_FALSE(n->incomingRoom);
    EXPECT_FALSE(n->incomingSeq);
}

TEST_F(ReceivedSticker, FriendsItemsRememberWhereTheyCameFrom) {
    // The fields reply_to and attachments do not make the body unreadable, and reply_to 3 does not
    // displace the item's own sequence number 7.
    app->spawnStickerNote(item(json({{"text", "t"}, {"r", 1}, {"g", 1}, {"b", 1}, {"a", 1}, {"width", 0}, {"height", 0},
                                     {"fontSize", 12}, {"reply_to", 3}, {"attachments", QJsonArray{"x"}}}),
                               true));
    StickyController* n = app->notes.first();
    EXPECT_EQ(n->incomingFrom, "bob");
    EXPECT_EQ(n->incomingRoom, "dm:bob:me");
    EXPECT_EQ(n->incomingSeq, 7);
    EXPECT_EQ(n->textView->toPlainText(), "t");
}

TEST_F(ReceivedSticker, AnUnreadableBodyMakesNoNote) {
    StickerInboxItem i;
    i.friend_ = true;
    app->spawnStickerNote(i);
    // This is valid JSON, but its text is a number, so it fails in decoding just like the item
    // before it, which has no body at all.
    app->spawnStickerNote(item("{\"text\":1}", true));
    EXPECT_TRUE(app->notes.isEmpty());
    EXPECT_EQ(app->notices, (QStringList{"스티커 내용을 읽을 수 없습니다", "스티커 내용을 읽을 수 없습니다"}));
}

TEST_F(ReceivedSticker, ACommandInsideIsNeverRun) {
    const QString target = QDir::home().filePath("x");
    app->spawnStickerNote(item(json({{"text", "$ touch x"}, {"r", 1}, {"g", 1}, {"b", 1}, {"a", 1}, {"width", 240},
                                     {"height", 220}, {"fontSize", 14}}),
                               true));
    StickyController* n = app->notes.first();
    n->window->show();
    // Return is pressed at the end of the "$" line, the place where a user running the command
    // would press it.
    QTextCursor cur = n->textView->textCursor();
    cur.movePosition(QTextCursor::End);
    n->textView->setTextCursor(cur);
    QTest::keyClick(n->textView, Qt::Key_Return);
    // A process started by mistake gets half a second to create its file. Both the home and the
    // working directory are checked after that, since the relative name could land in either.
    QTest::qWait(500);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("x")));
}
