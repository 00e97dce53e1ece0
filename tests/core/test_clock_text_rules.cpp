#include "core/clock.h"
#include "core/text_rules.h"

#include <QObject>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

// Virtual time runs work in order of its time, brings repeating work back each interval, and drops
// what was cancelled (also from inside its own run) or whose owner is gone.
TEST(Clock, VirtualTimeOneShotRepeatingCancelAndOwner) {
    VirtualClock clock(100);
    QStringList ran;
    QObject owner;
    auto gone = std::make_unique<QObject>();
    clock.after(2, &owner, [&] { ran << "after 2 at " + QString::number(clock.now()); });
    ClockJob cancelled = clock.after(1, &owner, [&] { ran << "cancelled"; });
    clock.after(1, gone.get(), [&] { ran << "owner gone"; });
    int ticks = 0;
    ClockJob repeating;
    repeating = clock.every("tick", 1.5, 0, &owner, [&] {
        ran << "tick at " + QString::number(clock.now());
        if (++ticks == 3) repeating.cancel();
    });
    cancelled.cancel();
    gone.reset();
    EXPECT_EQ(clock.pending(), 2);
    clock.advance(10);
    EXPECT_EQ(ran, (QStringList{"tick at 101.5", "after 2 at 102", "tick at 103", "tick at 104.5"}));
    EXPECT_EQ(clock.now(), 110);
    EXPECT_FALSE(repeating.active());
    EXPECT_EQ(clock.pending(), 0);
    EXPECT_FALSE(ClockJob().active());
}

// The rule is asked of Qt itself: every code point at which the text document starts a new block, by
// either way text goes in, is a line break to the rule, and so is every code point the layout starts a
// new row at inside a block.
TEST(TextRules, LineBreaksAreEveryCharacterTheTextDocumentBreaksAt) {
    // Every code point once, each followed by a letter, in one text: where the document holds a
    // block's end, that code point broke the line. Astral code points take two units, as in the text.
    QString every;
    for (char32_t u = 1; u <= 0x10FFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        every += QString::fromUcs4(&u, 1) + u'x';
    }
    const auto breaksIn = [&](QTextDocument& doc) {
        const QString raw = doc.toRawText();
        EXPECT_EQ(raw.size(), every.size());
        QList<char32_t> breaks;
        for (qsizetype i = 0; i < std::min(raw.size(), every.size()); ++i)
            if (raw[i] == QChar::ParagraphSeparator) breaks << every[i].unicode();
        return breaks;
    };
    QTextDocument inserted, plain;
    QTextCursor(&inserted).insertText(every);
    plain.setPlainText(every);
    const QList<char32_t> qtBreaks = breaksIn(inserted);
    EXPECT_EQ(breaksIn(plain), qtBreaks);
    EXPECT_GE(qtBreaks.size(), 5);
    for (const char32_t u : qtBreaks)
        EXPECT_TRUE(isLineBreak(QChar(u))) << std::hex << quint32(u);
    // Inside a block, the layout starts a new row at a character of its own (U+2028): the rule holds
    // each such character too, so no line shown on several rows runs as one.
    QTextLayout layout(every);
    QTextOption noWrap;
    noWrap.setWrapMode(QTextOption::NoWrap); // rows end at breaks only, never at a width
    layout.setTextOption(noWrap);
    layout.beginLayout();
    QList<char32_t> rowBreaks;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(1e6);
        if (row.textStart() > 0) rowBreaks << every[row.textStart() - 1].unicode();
    }
    layout.endLayout();
    EXPECT_FALSE(rowBreaks.isEmpty());
    for (const char32_t u : rowBreaks)
        EXPECT_TRUE(isLineBreak(QChar(u))) << std::hex << quint32(u);
    // The rule's only other is NEL, which Qt shows without a break but other programs end a line at.
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        if (isLineBreak(QChar(u)) && !qtBreaks.contains(u) && !rowBreaks.contains(u)) {
            EXPECT_EQ(u, 0x85u) << std::hex << quint32(u);
        }
    }
}

// Received text is shown in the order it is stored: the characters that reorder what follows them
// (every one Qt gives an explicit direction) and NUL become visible and inert. The marks carry a
// direction as letters do and stay, as do the other format characters: a received name or message
// keeps them, and a line holding one shows no replacement character.
TEST(TextRules, DirectionControlsOfReceivedText) {
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const QChar::Direction d = QChar::direction(u);
        const bool explicitDirection = d == QChar::DirLRE || d == QChar::DirLRO || d == QChar::DirRLE ||
                                       d == QChar::DirRLO || d == QChar::DirPDF || d == QChar::DirLRI ||
                                       d == QChar::DirRLI || d == QChar::DirFSI || d == QChar::DirPDI;
        EXPECT_EQ(isDirectionControlOrNul(QChar(u)), explicitDirection || u == 0) << std::hex << quint32(u);
    }
    const QString marks = "x-\u200F1 2\u200F \u200E\u061C \u200B\u200D";
    EXPECT_EQ(neutraliseForeignLine(marks), marks);
    EXPECT_EQ(neutraliseControls(marks), marks);
}

TEST(TextRules, GraphemesLineBreaksAndIntegers) {
    const QString family = QString::fromUtf8("👨‍👩‍👧"); // one character of several scalars
    const QString text = QString::fromUtf8("가") + family + "e\u0301x";
    EXPECT_EQ(graphemeCount(text), 4);
    EXPECT_EQ(graphemeCut(text, 2), QString::fromUtf8("가") + family);
    EXPECT_EQ(graphemeCut(text, 3), QString::fromUtf8("가") + family + "e\u0301");
    EXPECT_EQ(graphemeCut(text, 9), text);
    EXPECT_EQ(graphemeCut(text, 0), "");
    EXPECT_EQ(neutraliseForeignLine(QString("a\nb\rc") + QChar(0x85) + "d\u2028e\u2029f\uFDD0g\uFDD1h"),
              "a b c d e f g h");
    // Shown in the order stored: direction controls and NUL become visible and inert.
    EXPECT_EQ(neutraliseForeignLine(QString("a\u202Eb\u2066c\u2069") + QChar(0) + "d"),
              "a\uFFFDb\uFFFDc\uFFFD\uFFFDd");
    EXPECT_EQ(trimSpacesAndTabs(" \t a \n\t "), "a \n");
    struct Case {
        const char* name;
        const char* text;
        qint64 min, max;
        std::optional<qint64> value;
    } cases[] = {
        {"plain", "42", 0, 100, 42},
        {"negative", "-7", -10, 10, -7},
        {"above the range", "101", 0, 100, std::nullopt},
        {"the 64-bit maximum", "9223372036854775807", 0, std::numeric_limits<qint64>::max(),
         std::numeric_limits<qint64>::max()},
        {"one past it", "9223372036854775808", 0, std::numeric_limits<qint64>::max(), std::nullopt},
        {"the 64-bit minimum", "-9223372036854775808", std::numeric_limits<qint64>::min(), 0,
         std::numeric_limits<qint64>::min()},
        {"a plus sign", "+1", 0, 10, std::nullopt},
        {"a blank", " 1", 0, 10, std::nullopt},
        {"a lone minus", "-", -10, 10, std::nullopt},
        {"full-width digits", "１", 0, 10, std::nullopt},
        {"empty", "", 0, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readInteger(QString::fromUtf8(c.text), c.min, c.max), c.value);
    }
}

// Which stretches draw as colour emoji, in UTF-16 units: what draws as emoji by default, what asks
// for it, and the sequences that stay one picture; digits, blanks and Hangul beside them stay out.
TEST(TextRules, EmojiRuns) {
    struct Case {
        const char* name;
        const char* text;
        QList<TextRun> runs;
    } cases[] = {
        {"plain text", "가나 abc 123 #*", {}},
        {"one emoji amid text", "a😀 1", {{1, 2}}},
        {"emoji side by side are one run", "😀👋🥚", {{0, 6}}},
        {"a skin tone", "👋🏽x", {{0, 4}}},
        {"a joined family", "👨‍👩‍👧!", {{0, 8}}},
        {"a joined sign with its selector", "🏃‍♀️", {{0, 5}}},
        {"a flag", "🇰🇷", {{0, 4}}},
        {"a subdivision flag", "🏴󠁧󠁢󠁳󠁣󠁴󠁿", {{0, 14}}},
        {"a keycap", "1️⃣2", {{0, 3}}},
        {"text-style by default", "☺ ♥ © ™", {}},
        {"asked for by U+FE0F", "☺️♥️", {{0, 4}}},
        {"plain form asked for by U+FE0E", "⌚︎😀︎", {}},
        {"emoji-style by default in the symbol block", "⭐✅", {{0, 2}}},
        {"a selector alone", "\xef\xb8\x8f", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(emojiRuns(QString::fromUtf8(c.text)), c.runs);
    }
    EXPECT_TRUE(emojiRuns(QString(QChar(0xD83D)) + "x").isEmpty()) << "a lone surrogate";
}
