/*
 * Drives an Updater through its version check against a local fake server and reads the outcome
 * from the rig's recorded prompts and messages and from the log. A test arranges the answer,
 * builds the Updater and calls check(true) for a silent check or check(false) for one the user
 * asked for, then waits, since server answers arrive later. Where silence is expected, it first
 * waits for a sign that the check ran, such as a request or a log line, and then settles. An open
 * prompt keeps the Updater busy, so a test that needs another prompt answers the first.
 */
#include "core/user_defaults.h"
#include "update/update_trial.h"
#include "update_rig.h"

#include <QJsonObject>

namespace {
// The condition never holds, so the wait lasts the full `ms`. It gives an unwanted prompt, message
// or log line time to appear before a test asserts that there is none.
void settle(int ms = 300) {
    waitUntil([] { return false; }, ms);
}

// No test here accepts a prompt, so the url has to be present but is not downloaded from.
QJsonObject manifest(const QString& version) {
    return QJsonObject{{"version", version}, {"url", "http://127.0.0.1:9/app/Z.AppImage"}};
}
} // namespace

// Each answer of the server, checked by hand and silently: the log line, the message of a manual
// check, and nothing at all for a silent one.
TEST(UpdateCheck, AnswersTable) {
    // Several error rows reuse this valid body: with 429, 404 or 500 the status alone must fail
    // the check, although the JSON would offer 2.0.1. The rows that end in (200) are the reverse,
    // a good status with a body that cannot be used.
    const QByteArray okBody = R"({"version":"2.0.1","url":"http://127.0.0.1:9/app/Z.AppImage"})";
    // The two size rows reach one reason by different ways: one announces 256 << 20 = 268,435,456
    // bytes in advance, the other announces no end and keeps sending blocks of 65,536 spaces, so
    // the limit must also hold while data is arriving.
    struct Case {
        const char* name;
        std::optional<FakeReply> reply; // none: nothing listens
        QString reason;                 // empty: the prompt
    } cases[] = {
        {"newer version", FakeReply::json(200, okBody), {}},
        {"429", FakeReply::json(429, okBody), QStringLiteral("서버 혼잡(429)")},
        {"502", FakeReply::html(502, "<h1>bad</h1>"), QStringLiteral("서버 혼잡(502)")},
        {"503", FakeReply::json(503, QByteArray()), QStringLiteral("서버 혼잡(503)")},
        {"504", FakeReply::json(504, QByteArray()), QStringLiteral("서버 혼잡(504)")},
        {"404", FakeReply::json(404, okBody), QStringLiteral("응답 형식 오류(404)")},
        {"500", FakeReply::json(500, okBody), QStringLiteral("응답 형식 오류(500)")},
        {"empty", FakeReply::json(200, QByteArray()), QStringLiteral("응답 형식 오류(200)")},
        {"not JSON", FakeReply::html(200, "<html>"), QStringLiteral("응답 형식 오류(200)")},
        {"array", FakeReply::json(200, "[" + okBody + "]"), QStringLiteral("응답 형식 오류(200)")},
        {"empty object", FakeReply::json(200, "{}"), QStringLiteral("응답 형식 오류(200)")},
        {"no url", FakeReply::json(200, R"({"version":"2.0.1"})"), QStringLiteral("응답 형식 오류(200)")},
        {"url not a string", FakeReply::json(200, R"({"version":"2.0.1","url":5})"),
         QStringLiteral("응답 형식 오류(200)")},
        {"unsafe version", FakeReply::json(200, R"({"version":"../../2.0.1","url":"http://h/x"})"),
         QStringLiteral("응답 형식 오류(200)")},
        {"refused", std::nullopt, QStringLiteral("연결 실패")},
        {"256 MiB announced", FakeReply::json(200, okBody).announcing(qint64(256) << 20),
         QStringLiteral("응답이 너무 큽니다")},
        {"endless answer", FakeReply::endlessTrickle(QByteArray(65536, ' '), 1),
         QStringLiteral("응답이 너무 큽니다")},
    };
    for (const Case& c : cases) {
        for (const bool silent : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (silent ? " silent" : " manual"));
            // A fresh rig for each pass keeps the prompts and messages of one case out of the
            // next.
            UpdateRig rig;
            UpdateParts parts = rig.parts();
            if (c.reply)
                rig.server.route(QStringLiteral("app"), "GET", "/api/sticker/version", {*c.reply});
            else
                parts.appBase = QStringLiteral("http://127.0.0.1:%1/app").arg(closedPort());
            Updater u(parts);
            // Only lines logged after this point are compared, so earlier lines cannot satisfy or
            // spoil the check.
            const qsizetype logBefore = logMessages().size();
            u.check(silent);
            if (c.reason.isEmpty()) {
                ASSERT_TRUE(waitUntil([&] { return !rig.rec.prompts.isEmpty(); }, 10000));
                EXPECT_EQ(rig.rec.prompts.first().title, QStringLiteral("새 버전 v2.0.1"));
                EXPECT_EQ(rig.rec.prompts.first().body,
                          QStringLiteral("새 버전이 준비되었습니다.\n\n현재 v2.0.0 → v2.0.1"));
                // The silent flag must travel with the prompt, since both kinds of check show the
                // same title and body.
                EXPECT_EQ(rig.rec.promptSilent.first(), silent);
                EXPECT_TRUE(rig.rec.messages.isEmpty());
                continue;
            }
            const QString line = QStringLiteral("업데이트 확인 실패: ") + c.reason;
            ASSERT_TRUE(waitUntil([&] { return logMessages().size() > logBefore; }, 10000));
            // The wait above ends at the first new line. This pause lets a second line or a late
            // message arrive, so that the exact comparisons below can catch it.
            settle(100);
            EXPECT_EQ(logMessages().mid(logBefore), QStringList{line});
            EXPECT_TRUE(rig.rec.prompts.isEmpty());
            if (silent) {
                EXPECT_TRUE(rig.rec.messages.isEmpty());
            } else {
                ASSERT_EQ(rig.rec.messages.size(), 1);
                EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("업데이트 확인 실패"));
                EXPECT_EQ(rig.rec.messages[0].body,
                          c.reason + QStringLiteral(" — 잠시 후 다시 시도해 주세요."));
            }
        }
    }
}

// Being up to date is no failure, so the silent check leaves neither a message nor a log line,
// while the manual one is told the current version.
TEST(UpdateCheck, SameVersionAnswersOnlyTheUserWhoAsked) {
    UpdateRig rig;
    rig.serveManifest(manifest(QStringLiteral("2.0.0")));
    Updater u(rig.parts());
    u.check(true);
    // The request reaches the server before its answer is handled, so the test must settle before
    // it can conclude that nothing was shown.
    ASSERT_TRUE(rig.server.waitForRequests(1, 5000));
    settle();
    EXPECT_TRUE(rig.rec.messages.isEmpty());
    EXPECT_TRUE(logMessages().isEmpty());
    u.check(false);
    ASSERT_TRUE(waitUntil([&] { return !rig.rec.messages.isEmpty(); }, 5000));
    EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("최신 버전입니다"));
    EXPECT_EQ(rig.rec.messages[0].body, QStringLiteral("루모라 스티커 v2.0.0 — 최신 상태입니다."));
    EXPECT_TRUE(rig.rec.prompts.isEmpty());
}

// A base that forms no address: the user who asked still gets an answer.
TEST(UpdateCheck, UnusableBaseAnswersAManualCheck) {
    UpdateRig rig;
    UpdateParts parts = rig.parts();
    parts.appBase = QStringLiteral("ht tp://bad base");
    Updater u(parts);
    u.check(true);
    // Nothing is waited for here or after the manual check: a bad address is reported before
    // check() returns, with no request to wait on.
    EXPECT_TRUE(rig.rec.messages.isEmpty());
    u.check(false);
    ASSERT_EQ(rig.rec.messages.size(), 1);
    EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("업데이트 확인 실패"));
    // One line for each check: the silent one is logged too, though it shows no message.
    EXPECT_EQ(logMessages().count(QStringLiteral("업데이트 확인 실패: 주소 오류")), 2);
}

TEST(UpdateCheck, TwoChecksAtOncePromptOnce) {
    UpdateRig rig;
    // The 200 ms delay keeps the first answer back until the second check has started, so both are
    // under way together.
    rig.server.route(QStringLiteral("app"), "GET", "/api/sticker/version",
                     {FakeReply::json(200, manifest(QStringLiteral("2.0.1"))).delayed(200)});
    Updater u(rig.parts());
    u.check(true);
    u.check(false);
    // Both checks do send a request. The doubling is therefore stopped when the answers come in:
    // one opens the prompt and the other is logged as skipped.
    ASSERT_TRUE(rig.server.waitForRequests(2, 5000));
    ASSERT_TRUE(waitUntil([&] { return !rig.rec.prompts.isEmpty(); }, 5000));
    // Longer than the 200 ms delay, so the second answer has had its chance to open another
    // prompt.
    settle(600);
    EXPECT_EQ(rig.rec.prompts.size(), 1);
    EXPECT_TRUE(
        logMessages().contains(QStringLiteral("업데이트 확인 건너뜀: 진행 중인 업데이트가 있습니다")));
    // While the prompt is up, a timer check only logs; it asks nothing of the server.
    u.check(true);
    settle();
    // The count is still the two requests from before, which shows that the third check stopped
    // before sending one.
    EXPECT_EQ(rig.server.requestCount(), 2);
    EXPECT_EQ(rig.rec.prompts.size(), 1);
}

// "나중에" (Escape and closing answer the same) keeps that version quiet for a day in silent checks.
TEST(UpdateCheck, SnoozeQuietsThatVersionForADay) {
    UpdateRig rig;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    UpdateParts parts = rig.parts();
    // The Updater reads the time through this reference, so changing `now` below moves its clock
    // without waiting.
    parts.now = [&now] { return now; };
    rig.serveManifest(manifest(QStringLiteral("2.0.1")));
    Updater u(parts);
    u.check(true);
    ASSERT_TRUE(waitUntil([&] { return rig.rec.prompts.size() == 1; }, 5000));
    rig.rec.answer(false);
    // Declining must also free the Updater, or the later checks in this test would be skipped as
    // busy.
    EXPECT_FALSE(u.busy());
    {
        const auto d = userDefaults();
        EXPECT_EQ(d->value(QStringLiteral("lumora.update.snoozeVersion")).toString(),
                  QStringLiteral("2.0.1"));
        const QVariant until = d->value(QStringLiteral("lumora.update.snoozeUntil"));
        EXPECT_EQ(until.typeId(), QMetaType::QDateTime);
        EXPECT_EQ(until.toDateTime(), now.addSecs(86400));
    }
    // Stored as a date in the file: a new settings object reads it back as one.
    {
        QSettings reread(userDefaultsPath(), QSettings::IniFormat);
        EXPECT_EQ(reread.value(QStringLiteral("lumora.update.snoozeUntil")).typeId(), QMetaType::QDateTime);
    }

    // One second before the stored end: the snooze runs to start + 86400 and the clock is now at
    // start + 86399.
    now = now.addSecs(86399);
    u.check(true);
    // The count covers the whole test: one request from the first check and one from this.
    ASSERT_TRUE(rig.server.waitForRequests(2, 5000));
    settle();
    EXPECT_EQ(rig.rec.prompts.size(), 1) << "the snoozed version came back within the day";

    u.check(false); // the user asked: the snooze does not count
    ASSERT_TRUE(waitUntil([&] { return rig.rec.prompts.size() == 2; }, 5000));
    rig.rec.answer(false);

    // The clock has not moved, so it is the version alone that lets this silent check through.
    rig.serveManifest(manifest(QStringLiteral("2.0.2")));
    u.check(true);
    ASSERT_TRUE(waitUntil([&] { return rig.rec.prompts.size() == 3; }, 5000))
        << "a newer version waits for no snooze";
    rig.rec.answer(false);

    rig.serveManifest(manifest(QStringLiteral("2.0.2")));
    // Version 2.0.2 was declined at start + 86399, so its snooze ends at start + 172799. This step
    // brings the clock to start + 172800, one second past it.
    now = now.addSecs(86401);
    u.check(true);
    ASSERT_TRUE(waitUntil([&] { return rig.rec.prompts.size() == 4; }, 5000)) << "the day is over";
}

// A version that was put back after its trial is never offered again by an automatic check; a user
// who asks is offered it with a word that it failed before; a newer version is offered as ever.
TEST(UpdateCheck, AVersionPutBackIsOfferedOnlyToAUserWhoAsks) {
    UpdateRig rig;
    // Recorded before the check, as an earlier roll-back would have left it.
    UpdateTrials::rememberFailed(QStringLiteral("2.0.1"));
    rig.serveManifest(manifest(QStringLiteral("2.0.1")));
    Updater u(rig.parts());
    u.check(true);
    ASSERT_TRUE(rig.server.waitForRequests(1, 5000));
    settle();
    EXPECT_TRUE(rig.rec.prompts.isEmpty());
    EXPECT_EQ(logMessages().last(), QStringLiteral("업데이트 건너뜀: v2.0.1 은 전에 되돌린 버전입니다"));

    u.check(false);
    ASSERT_TRUE(waitUntil([&] { return rig.rec.prompts.size() == 1; }, 5000));
    EXPECT_TRUE(rig.rec.prompts[0].body.startsWith(QStringLiteral(
        "주의: v2.0.1 은 전에 설치했을 때 제대로 실행되지 않아 이전 버전으로 되돌린 버전입니다.")))
        << rig.rec.prompts[0].body.toStdString();
    // This answer frees the Updater and snoozes 2.0.1 only, so the silent check for 2.0.2 below
    // can still prompt.
    rig.rec.answer(false);

    rig.serveManifest(manifest(QStringLiteral("2.0.2")));
    u.check(true);
    ASSERT_TRUE(waitUntil([&] { return rig.rec.prompts.size() == 2; }, 5000));
    EXPECT_FALSE(rig.rec.prompts[1].body.contains(QStringLiteral("주의")));
}

// A snooze of another type (a hand-edited file) counts as none.
TEST(UpdateCheck, SnoozeOfAnotherTypeIsNone) {
    UpdateRig rig;
    {
        const auto d = userDefaults();
        d->setValue(QStringLiteral("lumora.update.snoozeVersion"), QStringLiteral("2.0.1"));
        // The text names a day far ahead. If it were converted to a date, the silent check would
        // stay quiet, so a prompt proves that the stored type counts.
        d->setValue(QStringLiteral("lumora.update.snoozeUntil"), QStringLiteral("2999-01-01"));
        // Writes the values out before the Updater looks for them.
        d->sync();
    }
    rig.serveManifest(manifest(QStringLiteral("2.0.1")));
    Updater u(rig.parts());
    u.check(true);
    EXPECT_TRUE(waitUntil([&] { return rig.rec.prompts.size() == 1; }, 5000));
}

// An answer trickled a byte at a time never goes idle, so the check has a deadline of its own.
TEST(UpdateCheck, TrickledAnswerEndsAtTheDeadline) {
    UpdateRig rig;
    rig.server.route(QStringLiteral("app"), "GET", "/api/sticker/version",
                     {FakeReply::endlessTrickle("x", 50)});
    UpdateParts parts = rig.parts();
    // At one byte every 50 ms, about 20 bytes arrive before this deadline, far too few for the
    // size limit to end the check instead.
    parts.checkDeadlineSeconds = 1;
    Updater u(parts);
    u.check(false);
    ASSERT_TRUE(waitUntil([&] { return !rig.rec.messages.isEmpty(); }, 8000));
    EXPECT_EQ(rig.rec.messages[0].title, QStringLiteral("업데이트 확인 실패"));
    EXPECT_EQ(rig.rec.messages[0].body, QStringLiteral("시간 초과 — 잠시 후 다시 시도해 주세요."));
}

// The manifest may sit behind a chain of redirects: up to ten are followed, the eleventh is refused.
TEST(UpdateCheck, RedirectChains) {
    for (const int hops : {1, 2, 3, 10, 11}) {
        SCOPED_TRACE(hops);
        UpdateRig rig;
        // Names the i-th stop: 0 is the address the Updater asks for, and later ones are /r1, /r2
        // and so on. With hops = 3 the path is /api/sticker/version, /r1, /r2, /m.json, which
        // makes three redirects.
        const auto hop = [](int i) {
            return i == 0 ? QByteArray("/api/sticker/version") : "/r" + QByteArray::number(i);
        };
        for (int i = 0; i < hops; ++i) {
            const QString to = rig.downloadUrl(i + 1 < hops ? hop(i + 1) : QByteArray("/m.json"));
            rig.server.route(QStringLiteral("app"), "GET", hop(i), {FakeReply::redirect(302, to.toUtf8())});
        }
        rig.server.route(QStringLiteral("app"), "GET", "/m.json",
                         {FakeReply::json(200, manifest(QStringLiteral("2.0.1")))});
        Updater u(rig.parts());
        u.check(false);
        // Waits for either outcome, so a wrong one fails at the checks below instead of running
        // into the time-out.
        ASSERT_TRUE(
            waitUntil([&] { return !rig.rec.messages.isEmpty() || !rig.rec.prompts.isEmpty(); }, 8000));
        if (hops <= 10) {
            EXPECT_EQ(rig.rec.prompts.size(), 1);
        } else {
            ASSERT_EQ(rig.rec.messages.size(), 1);
            EXPECT_EQ(rig.rec.messages[0].body, QStringLiteral("연결 실패 — 잠시 후 다시 시도해 주세요."));
            // With 11 hops the last redirect comes from /r10. It must not be followed, so the
            // manifest behind it is never requested.
            EXPECT_TRUE(rig.server.requests(QStringLiteral("app"), "/m.json").isEmpty());
        }
    }
}
