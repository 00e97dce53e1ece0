#include "core/clock.h"
#include "core/app_paths.h"
#include "core/error_log.h"
#include "sticker_fixture.h"

#include "forms/report_sticker.h"

#include <QFile>
#include <QJsonObject>

TEST(ReportSticker, UserText) {
    const QString footer = "포함 정보: 앱 v1\n(메모 내용은 보내지 않습니다)\n\n<보내기>  <취소>";
    struct Case {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"the form as opened", reportStickerText("", "앱 v1"), ""},
        {"the prefill alone", reportStickerText("(지난 실행이 예기치 않게 종료됐습니다 — t)", "d"),
         "(지난 실행이 예기치 않게 종료됐습니다 — t)"},
        {"lines kept, blank ends trimmed",
         "문제 신고\n\n무슨 일이 있었나요?\n \n첫 줄\n\n둘째 줄\t\n\n" + footer, "첫 줄\n\n둘째 줄"},
        {"blanks and newlines only", "무슨 일이 있었나요?\n  \t\n\n" + footer, ""},
        {"prompt line edited away", "무슨 일이 있었던 거죠\n글\n" + footer, "글"},
        {"no prompt line", "무슨 일이 있나요?\n글\n" + footer, ""},
        {"footer deleted: to the end", "무슨 일이 있었나요?\n글\n<보내기>  <취소>\n보내는 중…",
         "글\n<보내기>  <취소>\n보내는 중…"},
        {"footer above the prompt ends nothing below", "포함 정보: x\n무슨 일이 있었나요?\n글", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reportUserText(c.text), c.expected);
    }
}

// Every reply through the sticker: its status line, the busy flag and the crash marker, which only
// a report the server took removes.
TEST(ReportSticker, RepliesLinesAndTheCrashMarker) {
    FormFixture f;
    const QString busy = "보내기 실패: 서버가 혼잡합니다 — 잠시 후 다시 보내주세요";
    struct Case {
        const char* name;
        FakeReply reply;
        QString line;
    } cases[] = {
        {"200 without an id", FakeReply::json(200, R"({"ok":true})"), "보내기 실패: 전송 실패(200)"},
        {"429", FakeReply::json(429, "{}"), busy},
        {"502", FakeReply::json(502, "{}"), busy},
        {"503", FakeReply::json(503, "{}"), busy},
        {"504", FakeReply::json(504, "{}"), busy},
        {"500", FakeReply::json(500, R"({"id":"R-9"})"), "보내기 실패: 전송 실패(500)"},
        {"closed connection", FakeReply::closeConnection(),
         "보내기 실패: 전송 실패 — 인터넷 연결을 확인하세요"},
        {"taken", FakeReply::json(200, R"({"id":"R-1"})"), "접수됐습니다 ✓ 번호 R-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorLog::markCrash("신호 11");
        f.server.route("app", "POST", "/api/sticker/report", {c.reply});
        f.app.presentReportSticker("무언가 멈췄다");
        StickyController* note = f.app.reportNote;
        ASSERT_TRUE(note);
        EXPECT_TRUE(f.click(note, reportSendToken));
        EXPECT_TRUE(note->reportBusy);
        EXPECT_EQ(f.lastLine(note), "보내는 중…");
        ASSERT_TRUE(waitUntil([&] { return !note->reportBusy; }, 15000));
        EXPECT_EQ(f.lastLine(note), c.line);
        const bool taken = QString(c.name) == "taken";
        EXPECT_EQ(QFile::exists(AppPaths::crashMarkerPath()), !taken);
        if (!taken) f.app.closeReportNote(note);
    }
}

TEST(ReportSticker, RequestAndBusyAndTheDelayedClose) {
    FormFixture f;
    for (int i = 1; i <= 10; ++i)
        ErrorLog::record(QString("오류 %1").arg(i));
    ErrorLog::markCrash("신호 6");
    const QString marker = *ErrorLog::peekCrashMark();
    f.server.route("app", "POST", "/api/sticker/report",
                   {FakeReply::json(200, R"({"id":"R-2"})").delayed(300)});
    f.app.presentReportSticker(QString(4100, u'가'));
    StickyController* note = f.app.reportNote;
    ASSERT_TRUE(note);
    const QString before = note->textView->text();
    ASSERT_TRUE(f.click(note, reportSendToken));
    // While sending, neither token takes a click: no second request, no close.
    EXPECT_FALSE(f.click(note, reportSendToken));
    EXPECT_FALSE(f.click(note, reportCancelToken));
    ASSERT_TRUE(waitUntil([&] { return !note->reportBusy; }, 15000));
    ASSERT_EQ(f.server.requests("app", "/api/sticker/report").size(), 1);
    const QJsonObject body = f.server.requests("app", "/api/sticker/report")[0].jsonBody();
    EXPECT_EQ(body["text"].toString(), QString(4000, u'가'));
    EXPECT_EQ(body["crash"].toString(), marker);
    const QStringList errors = body["errors"].toString().split('\n');
    ASSERT_EQ(errors.size(), 8);
    EXPECT_TRUE(errors.first().endsWith("오류 3"));
    EXPECT_TRUE(errors.last().endsWith("오류 10"));
    EXPECT_TRUE(body["diag"].toString().startsWith("앱 v"));
    EXPECT_EQ(note->textView->text(), before + "\n보내는 중…\n접수됐습니다 ✓ 번호 R-2");

    // Typing does not hold the close back.
    f.clock.advance(2.4);
    note->textView->setFocus();
    note->textView->insertPlainText("더 적는 중");
    EXPECT_TRUE(f.app.notes.contains(note));
    f.clock.advance(0.2);
    EXPECT_FALSE(f.app.notes.contains(note));
    EXPECT_FALSE(f.app.reportNote);
}

TEST(ReportSticker, EmptyTextAndCancel) {
    FormFixture f;
    f.app.presentReportSticker("");
    StickyController* note = f.app.reportNote;
    ASSERT_TRUE(note);
    EXPECT_TRUE(f.click(note, reportSendToken));
    EXPECT_EQ(f.lastLine(note), reportEmptyText);
    EXPECT_FALSE(note->reportBusy);
    f.settle();
    EXPECT_EQ(f.server.requestCount(), 0);
    EXPECT_TRUE(f.click(note, reportCancelToken));
    EXPECT_FALSE(f.app.notes.contains(note));
    EXPECT_FALSE(f.app.reportNote);
}

// Launch after launch with real files: the offer comes 3 s after a launch that found a marker, a
// failed report keeps the marker so the next launch offers again, and a sent one ends the offers.
TEST(ReportSticker, CrashOfferAcrossLaunches) {
    FormFixture f;
    ErrorLog::markCrash("신호 11");
    const QString crashTime = ErrorLog::peekCrashMark()->section('\t', 0, 0);
    f.server.route("app", "POST", "/api/sticker/report",
                   {FakeReply::json(503, "{}"), FakeReply::json(200, R"({"id":"R-5"})")});
    // The start-up schedules the offer on its clock; here that is the test's virtual time.
    const auto launchAndSend = [&](const QString& expectedLine) {
        RecordingApp app;
        app.clock = &f.clock;
        app.offerCrashReport();
        f.clock.advance(2.9);
        ASSERT_FALSE(app.reportNote);
        f.clock.advance(0.2);
        StickyController* note = app.reportNote;
        ASSERT_TRUE(note);
        EXPECT_EQ(reportUserText(note->textView->text()),
                  "(지난 실행이 예기치 않게 종료됐습니다 — " + crashTime + ")");
        // Opening again keeps the open sticker and its text.
        const QString text = note->textView->text();
        app.presentReportSticker("다른 글");
        EXPECT_EQ(app.reportNote, note);
        EXPECT_EQ(note->textView->text(), text);
        ASSERT_TRUE(f.click(note, reportSendToken));
        ASSERT_TRUE(waitUntil([&] { return !note->reportBusy; }, 15000));
        EXPECT_EQ(f.lastLine(note), expectedLine);
    };
    launchAndSend("보내기 실패: 서버가 혼잡합니다 — 잠시 후 다시 보내주세요");
    EXPECT_TRUE(ErrorLog::peekCrashMark());
    launchAndSend("접수됐습니다 ✓ 번호 R-5");
    EXPECT_FALSE(QFile::exists(AppPaths::crashMarkerPath()));
    RecordingApp third;
    third.clock = &f.clock;
    third.offerCrashReport();
    f.clock.advance(5);
    EXPECT_FALSE(third.reportNote);
}
