/*
 * Covers the profile questions from choosing the next one, through storing an answer as a line of
 * six fields, to the summaries drawn from the stored records. The rule and summary tests work on
 * values built with rec. The store and mode tests share the file at AppPaths::profilePath() and
 * need it to be absent when they start, unless they write it themselves. In the mode tests,
 * toggleProfileActive reads that file to pick the question, Return appends the answer to it, and
 * profile.pendingIndex shows which question is waiting.
 */
#include "core/app_paths.h"
#include "core/user_notice.h"
#include "modes/mode_tables.h"
#include "modes/profile_rules.h"
#include "modes/profile_store.h"
#include "modes/profile_summaries.h"
#include "notes/note_views.h"
#include "support/recording_app.h"
#include "support/test_files.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// The category follows from the question index. An index outside the bank is allowed and gets an
// empty question text, because value() returns a default there; the tests use this to build
// records with indices from 100 up.
ProfileRecord rec(int question, const QString& answer, double ts = 1786000000.5) {
    return ProfileRecord{"ID" + QString::number(question),       ts,    profileCategoryOf(question), question,
                         PROFILE_QUESTIONS.value(question).text, answer};
}

QString line(const ProfileRecord& r) {
    return r.toPSVLine();
}

// The alerts raised while it lives.
struct AlertCapture {
    QStringList alerts;
    AlertCapture() {
        // The sink keeps a pointer to this object, so the destructor has to take it out again, and
        // the object must stay where it was built.
        UserNotice::setAlertSink([this](const QString& m) { alerts << m; });
    }
    ~AlertCapture() { UserNotice::setAlertSink(nullptr); }
};

void answer(StickyController* note, const QString& text) {
    // The caret goes to the end first, so the text lands on the last line wherever the caret was
    // before.
    note->textView->moveCursor(QTextCursor::End);
    note->textView->insertPlainText(text); // typed: keyClicks knows only ASCII
    QTest::keyClick(note->textView, Qt::Key_Return);
}

QString lastLine(StickyController* note) {
    // Splitting gives at least one part, even for an empty note, so last() has something to
    // return.
    return note->textView->text().split('\n').last();
}

QString question(int index) {
    // Indexes the bank directly, so the index must lie within 0 to 59, unlike in rec.
    return ProfileText::questionPrefix + PROFILE_QUESTIONS[index].text;
}

} // namespace

TEST(ProfileRules, NextQuestion) {
    // The bank has 60 questions in four categories of 15, with the plans at 0 to 14 and the goals
    // at 15 to 29. The sets hold 14, 45 and 60 indices.
    QSet<int> firstBlockBut5, allButGoals, all;
    for (int i = 0; i < 60; ++i) {
        if (i < 15 && i != 5) firstBlockBut5.insert(i);
        if (i < 15 || i > 29) allButGoals.insert(i);
        all.insert(i);
    }
    struct Case {
        const char* name;
        QSet<int> asked;
        // This is a category, not a question index; -1 means that none was asked yet. The wanted
        // category is the one after it, wrapping after 3. So last 2 with nothing asked leads to
        // category 3, which starts at 3 * 15 = 45, and last 3 leads back to category 0, where 5 is
        // the one index still free.
        int last;
        std::optional<int> next;
    } cases[] = {
        {"fresh start takes the first plan question", {}, -1, 0},
        {"after a plan question comes a goal", {0}, 0, 15},
        {"a used-up category falls back to the lowest free index", firstBlockBut5, 3, 5},
        {"the wanted category wins over a lower free index", {15}, 0, 16},
        {"categories rotate from the last asked", {}, 2, 45},
        {"the goals left are chosen without fallback", allButGoals, 0, 15},
        {"a used-up bank asks nothing", all, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profileNextQuestionIndex(c.asked, c.last), c.next);
    }
}

// What goes into the file comes back out exactly, whatever the user typed or pasted.
TEST(ProfileRules, LineRoundTrip) {
    struct Case {
        const char* name;
        QString answer;
        double ts;
    } cases[] = {
        {"pipe", "부산|서울", 1786000000},
        {"backslash, also before p and n", "C:\\path\\n\\p\\", 1786000000.123},
        {"line feed", "첫줄\n둘째줄\n", 0.1},
        {"carriage return from a paste", "윈도우\r\n줄", 1e-7},
        {"hangul and emoji", "여행 🧳 가족 👨‍👩‍👧", 1.7976931348623157e308},
        {"empty", "", -5.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileRecord r = rec(31, c.answer, c.ts);
        // The question text gets a pipe and a backslash too, because escaping has to cover it as
        // well as the answer.
        r.question = "질문 | \\ 끝";
        const QString l = line(r);
        // Six fields need five separators, so a pipe inside a value must not appear as one.
        // Together with the missing line feed this keeps a record to one line that splits back
        // unambiguously.
        EXPECT_EQ(l.count('|'), 5);
        EXPECT_FALSE(l.contains('\n'));
        // The times are compared exactly as well, so 0.1 and the largest double must be written
        // with enough digits to read back as the same value.
        EXPECT_EQ(ProfileRecord::fromPSVLine(l), r);
    }
    // A whole number of seconds is written without a decimal point or an exponent.
    EXPECT_EQ(line(rec(0, "a", 1786000000)).section('|', 1, 1), "1786000000");
    EXPECT_EQ(profilePSVUnescape("끝\\"), "끝"); // a lone backslash at the end is dropped
}

TEST(ProfileRules, DamagedLinesReadAsNothing) {
    // Qt's own number conversion accepts "nan" and ignores surrounding blanks, so the reader has
    // to refuse these itself. It does not check the range against the bank: -3 reads as an index,
    // and code that uses the index must cope with that.
    struct Case {
        const char* name;
        QString line;
        bool reads;
    } cases[] = {
        {"six fields", "A|1.5|0|3|Q|A", true},
        {"signed indices", "A|1|+2|-3|Q|A", true},
        {"five fields", "A|1|0|3|Q", false},
        {"seven fields", "A|1|0|3|Q|A|x", false},
        {"blank around the time", "A| 1|0|3|Q|A", false},
        {"time that is not a number", "A|nan|0|3|Q|A", false},
        {"empty index", "A|1||3|Q|A", false},
        {"fractional index", "A|1|2.0|3|Q|A", false},
        {"index beyond 64 bits", "A|1|0|99999999999999999999|Q|A", false},
        {"blank in an index", "A|1|0| 3|Q|A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileRecord::fromPSVLine(c.line).has_value(), c.reads);
    }
}

// Appending never touches what is there; a torn last line or a line that is not UTF-8 costs only
// itself.
TEST(ProfileStore, AppendKeepsEarlierBytesAndDamageStaysLocal) {
    const QString path = AppPaths::profilePath();
    ASSERT_TRUE(ProfileStore::append(path, rec(0, "하나")));
    const QByteArray before = readFile(path);
    ASSERT_TRUE(ProfileStore::append(path, rec(1, "둘")));
    const QByteArray after = readFile(path);
    EXPECT_TRUE(after.startsWith(before));
    EXPECT_EQ(after.count('\n'), 2);

    // The damaged record is built by hand: the byte goes in right after the last pipe, which is
    // the start of the answer. 0xFF cannot occur in UTF-8, so this line does not decode.
    QByteArray damaged = after + line(rec(2, "잘못")).toUtf8();
    damaged.insert(damaged.lastIndexOf('|') + 1, "\xff"); // an undecodable byte in the answer
    // The torn text has no line feed after it. The next append must therefore begin a new line, or
    // its record would be joined to the torn one and lost with it.
    damaged += "\n" + line(rec(3, "셋")).toUtf8() + "\n" + "torn|line";
    writeFile(path, damaged);
    ASSERT_TRUE(ProfileStore::append(path, rec(4, "넷")));
    EXPECT_TRUE(readFile(path).startsWith(damaged));
    QStringList answers;
    for (const ProfileRecord& r : ProfileStore::load(path))
        answers << r.answer;
    // The four intact records come back in file order; the undecodable line and the torn one are
    // skipped.
    EXPECT_EQ(answers, (QStringList{"하나", "둘", "셋", "넷"}));
    // A missing file is an ordinary start and reads as no records.
    EXPECT_TRUE(ProfileStore::load(path + ".missing").isEmpty());
}

// The menu switches the mode on in an empty note: the notice once, the first question, the caret
// after it; Return on the question or on blanks records nothing; an answer is one line in the file
// and brings the next category's question; "◇끝" ends the mode, the privacy flag stays.
TEST(ProfileMode, QuestionsAnswersAndEnd) {
    RecordingApp app;
    StickyController* note = app.add("p", "");
    // Chat is on beforehand to show that switching the profile mode on turns it off.
    note->fields.chatActive = true;
    note->toggleProfileActive();
    EXPECT_TRUE(note->profile.active);
    EXPECT_FALSE(note->fields.chatActive);
    EXPECT_TRUE(note->fields.containsPrivateProfile);
    EXPECT_EQ(note->textView->text(), ProfileText::privacyNotice + "\n" + question(0));
    EXPECT_EQ(note->textView->textCursor().position(), note->textView->text().size());
    EXPECT_EQ(app.cloudSaves, 0);

    // The first question has no line break after it, so this Return merely opens the line for the
    // answer.
    QTest::keyClick(note->textView, Qt::Key_Return); // on the question line
    answer(note, "   ");
    EXPECT_EQ(note->profile.pendingIndex, 0);
    // No file exists yet, so neither the Return on the question nor the one on blanks was taken as
    // an answer.
    EXPECT_FALSE(QFile::exists(AppPaths::profilePath()));

    answer(note, "  제주도 여행 ");
    const QList<ProfileRecord> saved = ProfileStore::load(AppPaths::profilePath());
    ASSERT_EQ(saved.size(), 1);
    // The answer is stored without the blanks at either end.
    EXPECT_EQ(saved[0].answer, "제주도 여행");
    EXPECT_EQ(saved[0].questionIndex, 0);
    EXPECT_EQ(saved[0].id, saved[0].id.toUpper());
    // The length is that of a UUID in text form without braces: 32 digits and 4 hyphens.
    EXPECT_EQ(saved[0].id.size(), 36);
    EXPECT_EQ(readFile(AppPaths::profilePath()).count('\n'), 1);
    // Question 0 belongs to category 0, so the next comes from category 1, whose lowest free index
    // is 15.
    EXPECT_EQ(note->profile.pendingIndex, 15);
    EXPECT_EQ(note->textView->text().count(ProfileText::privacyNotice), 1);
    // From the second question on, the line break is written along with the question, so the user
    // can type the answer straight away.
    EXPECT_TRUE(note->textView->text().endsWith(question(15) + "\n"));

    answer(note, "◇끝");
    EXPECT_FALSE(note->profile.active);
    EXPECT_FALSE(note->profile.pendingIndex);
    // With the mode off, Return is an ordinary line break and the file keeps its one record.
    answer(note, "그냥 메모");
    EXPECT_EQ(ProfileStore::load(AppPaths::profilePath()).size(), 1);
    EXPECT_TRUE(note->fields.containsPrivateProfile);
    EXPECT_TRUE(note->data().containsPrivateProfile.value_or(false));
    EXPECT_EQ(app.cloudSaves, 0) << "a private note's edits are never pushed";
}

// Switching on reads what was answered in earlier runs: those questions are skipped and the round
// starts again at the first category. Indices outside the bank ask nothing and use nothing up.
TEST(ProfileMode, SwitchingOnSkipsSavedAnswersAndStartsAtThePlans) {
    QByteArray file;
    for (int q : {0, 1, 15, 31})
        file += line(rec(q, "답")).toUtf8() + "\n";
    // These are 60 further records, as many as the bank has questions. Counting records instead of
    // valid indices would make the bank look used up.
    for (int q = 100; q < 160; ++q)
        file += line(rec(q, "다른 기기")).toUtf8() + "\n";
    writeFile(AppPaths::profilePath(), file);
    RecordingApp app;
    StickyController* note = app.add("p", "메모");
    note->toggleProfileActive();
    // The round starts at category 0, where 0 and 1 are answered, so 2 is the lowest free index.
    EXPECT_EQ(note->profile.pendingIndex, 2);
    EXPECT_EQ(note->textView->text(), "메모\n" + ProfileText::privacyNotice + "\n" + question(2));
    QTest::keyClick(note->textView, Qt::Key_Return);
    answer(note, "계획");
    // Category 1 follows, and 15 is already in the file, so 16 is asked.
    EXPECT_EQ(note->profile.pendingIndex, 16);
    // Off and on again: 2 has been answered in the meantime, so the plans continue at 3, and 16 is
    // left for later.
    note->toggleProfileActive();
    note->toggleProfileActive();
    EXPECT_EQ(note->profile.pendingIndex, 3) << "every switch-on starts at the plans again";
    EXPECT_EQ(note->textView->text().count(ProfileText::privacyNotice), 1);
}

// With every question answered the closing line comes and the mode stays on with nothing pending.
TEST(ProfileMode, UsedUpBankWritesTheClosingLine) {
    QByteArray file;
    for (int q = 0; q < 60; ++q)
        file += line(rec(q, "답")).toUtf8() + "\n";
    writeFile(AppPaths::profilePath(), file);
    RecordingApp app;
    StickyController* note = app.add("p", "");
    note->toggleProfileActive();
    EXPECT_TRUE(note->profile.active);
    EXPECT_FALSE(note->profile.pendingIndex);
    EXPECT_EQ(note->textView->text(), ProfileText::privacyNotice + "\n" + ProfileText::bankDone);
}

// A folder where the file cannot be written: the user is told why, the answer is lost, and the next
// question still comes.
TEST(ProfileMode, UnwritableFileIsToldAndTheNextQuestionComes) {
    QDir().mkpath(AppPaths::profilePath()); // a folder in the way
    // Declared before the app, so it is destroyed after it and still catches alerts raised while
    // the app goes down.
    AlertCapture capture;
    RecordingApp app;
    StickyController* note = app.add("p", "");
    note->toggleProfileActive();
    QTest::keyClick(note->textView, Qt::Key_Return);
    answer(note, "바다");
    ASSERT_EQ(capture.alerts.size(), 1);
    EXPECT_TRUE(capture.alerts[0].startsWith(ProfileStore::failurePrefix)) << capture.alerts[0].toStdString();
    // More than the bare prefix, so a reason follows it.
    EXPECT_GT(capture.alerts[0].size(), ProfileStore::failurePrefix.size());
    // The mode moves on although nothing was stored: 15 comes just as it would after a successful
    // save.
    EXPECT_EQ(note->profile.pendingIndex, 15);
    EXPECT_TRUE(lastLine(note).isEmpty());
}

TEST(ProfileSummaries, DumpCountsAndSummary) {
    const QList<ProfileRecord> none;
    EXPECT_EQ(profileDumpText(none), profileEmptyText);
    EXPECT_EQ(profileSummaryText(none, QDateTime()), profileEmptyText);
    ProfileRecord odd = rec(0, "답2");
    // Category 7 does not exist. The dump shows it as "[?]" with the question text from the
    // record, and the counts leave it out: of the four records counted below, three appear in {2,
    // 1, 0, 0}.
    odd.categoryIndex = 7;
    odd.question = "Q2";
    EXPECT_EQ(profileDumpText({rec(0, "답1"), odd}),
              "◇ [계획] " + PROFILE_QUESTIONS[0].text + "\n답1\n\n◇ [?] Q2\n답2");
    EXPECT_EQ(profileCategoryCounts({rec(0, ""), rec(1, ""), rec(15, ""), odd}), (QList<int>{2, 1, 0, 0}));

    // A result needs exactly four counts and at least one answer. In {1, 3, 3, 0} categories 1 and
    // 2 tie, and the lower index wins.
    struct Dominant {
        const char* name;
        QList<int> counts;
        std::optional<int> index;
    } dominant[] = {
        {"no answers", {0, 0, 0, 0}, std::nullopt},
        {"clear lead", {2, 1, 0, 0}, 0},
        {"tie goes to the lower index", {1, 3, 3, 0}, 1},
        {"three counts", {1, 2, 3}, std::nullopt},
    };
    for (const Dominant& c : dominant) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profileDominantCategoryIndex(c.counts), c.index);
    }

    // All 15 plan questions are answered, at times 1000 to 1014. That makes 15 of 60, or 25
    // percent overall, 15 of 15 for the plans, and 1014 as the latest answer.
    QList<ProfileRecord> fifteen;
    for (int q = 0; q < 15; ++q)
        fifteen << rec(q, "답", 1000 + q);
    const QString summary = profileSummaryText(fifteen, QDateTime());
    const QStringList lines = summary.split('\n');
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], "◇ 나의 특성 요약");
    EXPECT_EQ(lines[2], "진행률: 15/60 (25%)");
    EXPECT_EQ(lines[3], "  · 계획: 15/15 (100%)");
    EXPECT_EQ(lines[4], "  · 목표: 0/15 (0%)");
    EXPECT_EQ(lines[7], "가장 많이 답한 범주: 계획");
    // The expected date is formatted in local time, so the check does not depend on the machine's
    // time zone.
    EXPECT_EQ(lines[8], "최근 답변일: " + QDateTime::fromSecsSinceEpoch(1014).toString("yyyy-MM-dd HH:mm"));
    // "답" occurs 15 times but has a single character, so it does not count as a keyword.
    EXPECT_EQ(lines[9], "반복 관심사 키워드: 아직 신호가 부족합니다");
}

TEST(ProfileSummaries, Keywords) {
    // Writes each keyword as "word:count" in the order returned, so one list comparison checks
    // words, counts and ranking together.
    const auto words = [](const QStringList& answers, int topN = 8) {
        QList<ProfileRecord> records;
        for (const QString& a : answers)
            records << rec(0, a);
        QStringList out;
        for (const ProfileKeyword& k : profileTopKeywords(records, topN))
            out << k.word + ":" + QString::number(k.count);
        return out;
    };
    // Higher counts come first and ties keep the order of first appearance, so "바다" stands before
    // "하늘" with 2 each. Length is measured in characters as the user sees them: the thumb emoji
    // takes two UTF-16 units but counts as one character and is dropped. The limit on the number
    // of words applies after the ranking.
    struct Case {
        const char* name;
        QStringList answers;
        QStringList expected;
        int topN = 8;
    } cases[] = {
        {"repeats first, stop-words out",
         {"여행 가고 싶다", "여행 계획 세우기", "그리고 그냥 아직"},
         {"여행:2", "가고:1", "싶다:1", "계획:1", "세우기:1"}},
        {"punctuation trimmed at both ends", {"“독서”, 독서! (독서)"}, {"독서:3"}},
        {"one character never counts, emoji pair neither", {"a 나 👍 ok"}, {"ok:1"}},
        {"ties keep first-seen order across records",
         {"바다 하늘", "들판 하늘 바다"},
         {"바다:2", "하늘:2", "들판:1"}},
        {"particles make another word", {"음악을 음악"}, {"음악을:1", "음악:1"}},
        {"line breaks and tabs separate", {"커피\n커피\t커피"}, {"커피:3"}},
        {"topN cuts", {"하나 둘 셋"}, {"하나:1"}, 1},
        {"topN zero", {"하나 둘"}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(words(c.answers, c.topN), c.expected);
    }
    // Without records the payload still has these keys, and its values are text: the number of
    // answers is "0".
    const auto payload = profileTraitsPayload({});
    EXPECT_EQ(payload.value("dominantCategory"), "");
    EXPECT_EQ(payload.value("topKeywords"), "");
    EXPECT_EQ(payload.value("answeredCount"), "0");
}
