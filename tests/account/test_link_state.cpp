#include "account/cloud_link_state.h"
#include "account/sync_notice.h"
#include "core/error_log.h"
#include "core/palette.h"
#include "core/user_notice.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_service_server.h"

#include <QLocale>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

struct Toasts {
    QStringList messages;
    QList<double> seconds;
};

// Collects the toasts of one test; the application's sink is not installed in tests.
class ToastCapture {
public:
    ToastCapture() {
        UserNotice::setToastSink([this](const QString& m, double s) {
            toasts.messages << m;
            toasts.seconds << s;
        });
    }
    ~ToastCapture() { UserNotice::setToastSink({}); }
    Toasts toasts;
};

int syncFailureLines() {
    return int(ErrorLog::recent(50).filter("동기화 실패: ").size());
}

QString downToast(const QString& reason) {
    return "☁︎ 루모라 클라우드 연결 안 됨 — " + reason +
           ". 로컬 저장 계속, 20초마다 자동 재시도";
}

NoteInit noteInit(const QString& id) {
    NoteInit init;
    init.id = id;
    init.fields.color = PALETTE[0].color;
    init.frame = {100, 100, 240, 200};
    init.text = QStringLiteral("제목");
    return init;
}

} // namespace

TEST(CloudLinkState, RunsOfDownAndUpGiveToastsAndLogLines) {
    const QDateTime t0 = QDateTime::currentDateTime();
    const QString r = "조회 실패: 시간 초과";
    struct Step {
        bool up;
        double atSeconds;
    };
    struct Case {
        const char* name;
        QList<Step> steps;
        QStringList toasts;
        int logLines;
    };
    const Case cases[] = {
        {"up while up stamps only", {{true, 0}}, {}, 0},
        {"down twice within 10 minutes", {{false, 0}, {false, 599}}, {downToast(r)}, 2},
        {"down again after 10 minutes", {{false, 0}, {false, 601}}, {downToast(r), downToast(r)}, 2},
        {"down again 600.5 s later", {{false, 0}, {false, 600.5}}, {downToast(r), downToast(r)}, 2},
        {"down again exactly 600 s later", {{false, 0}, {false, 600}}, {downToast(r)}, 2},
        {"down, up, down within a minute",
         {{false, 0}, {true, 20}, {false, 40}},
         {downToast(r), linkUpToast, downToast(r)},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToastCapture capture;
        CloudLinkState link;
        const int linesBefore = syncFailureLines();
        for (const Step& s : c.steps) {
            if (s.up)
                link.markUp(t0.addMSecs(qint64(s.atSeconds * 1000)));
            else
                link.markDown(r, t0.addMSecs(qint64(s.atSeconds * 1000)));
        }
        EXPECT_EQ(capture.toasts.messages, c.toasts);
        EXPECT_EQ(syncFailureLines() - linesBefore, c.logLines);
        EXPECT_EQ(link.down, !c.steps.last().up);
        for (int i = 0; i < capture.toasts.messages.size(); ++i)
            EXPECT_EQ(capture.toasts.seconds[i], capture.toasts.messages[i] == linkUpToast ? 3 : 5);
    }
}

TEST(CloudLinkState, SummaryForTheReport) {
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    const QDateTime ok(QDate(2026, 12, 12), QTime(9, 5, 7));
    const QString when = "마지막 동기화 26. 12. 12. 09:05:07";
    struct Case {
        const char* name;
        std::optional<QDateTime> lastOK;
        bool down;
        QString expected;
    };
    const Case cases[] = {
        {"never synced", {}, false, "아직 동기화한 적 없음(로그인 전)"},
        {"down before any success", {}, true, "동기화 끊김(저장 실패: 500 — 자동 재시도)"},
        {"up", ok, false, "동기화 정상 · " + when},
        {"down after a success", ok, true, "동기화 끊김(저장 실패: 500 — 자동 재시도) · " + when},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudLinkState link;
        link.lastOK = c.lastOK;
        link.down = c.down;
        link.lastReason = "저장 실패: 500 — 자동 재시도";
        EXPECT_EQ(link.summaryForReport(), c.expected);
    }
    QLocale::setDefault(QLocale::c());
}

TEST(SyncNotice, OneNoticePerNoteAndMergeAlongTheBottomEdge) {
    StickyController a(noteInit("SA")), b(noteInit("SB"));
    a.window->show();
    const double at = QDateTime(QDate(2026, 12, 12), QTime(13, 4, 5)).toSecsSinceEpoch();

    QPointer<SyncNoticeLabel> first = showSyncNotice(&a, at, "사무실맥");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), "✦ 13:04:05 ‘사무실맥’와 동기화됨");
    EXPECT_EQ(first->parentWidget(), a.window);
    EXPECT_EQ(first->geometry(), QRect(6, a.window->height() - 24, a.window->width() - 12, 20));

    EXPECT_FALSE(showSyncNotice(&a, at, "사무실맥")) << "the same merge again";
    EXPECT_TRUE(showSyncNotice(&b, at, "사무실맥")) << "another note";
    EXPECT_TRUE(showSyncNotice(&a, at + 1, "사무실맥")) << "a new merge";

    a.resizeBy(60, 40); // the label keeps to the bottom edge and the width
    EXPECT_EQ(first->geometry(), QRect(6, a.window->height() - 24, a.window->width() - 12, 20));
}

TEST(SyncNotice, FadesAwayAndANoteGoneFirstIsNoCrash) {
    auto note = std::make_unique<StickyController>(noteInit("SC"));
    QPointer<SyncNoticeLabel> label = showSyncNotice(note.get(), 100, "집", 30);
    ASSERT_TRUE(label);
    EXPECT_TRUE(waitUntil([&] { return label.isNull(); }, 3000)) << "removed after its life and fade";

    QPointer<SyncNoticeLabel> early = showSyncNotice(note.get(), 200, "집", 30);
    ASSERT_TRUE(early);
    note->window->close();
    note.reset();
    waitUntil([] { return false; }, 600); // the pending fade finds nothing
    EXPECT_TRUE(early.isNull());
}
