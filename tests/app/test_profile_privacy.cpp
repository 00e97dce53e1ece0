#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "core/note_file.h"
#include "modes/profile_store.h"
#include "modes/profile_summaries.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "support/fake_screens.h"
#include "support/fake_service_server.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

const ScreenInfo kMain{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}};

// The memo cloud, as a plain request log: its base is read once per run.
FakeServiceServer& memoCloud() {
    static FakeServiceServer* server = [] {
        auto* s = new FakeServiceServer;
        qputenv("LUMORA_MEMO_BASE", s->serviceBase("memo").toUtf8());
        return s;
    }();
    return *server;
}

// A logged-in memo session for as long as it lives.
struct MemoSession {
    MemoSession() {
        memoCloud();
        LumoraSession::shared().memoOwner = QStringLiteral("kps");
        LumoraSession::shared().memoToken = QStringLiteral("kps.%1.sig").arg(qint64(nowSeconds()) + 3600);
    }
    ~MemoSession() {
        LumoraSession::shared().memoOwner.reset();
        LumoraSession::shared().memoToken.reset();
    }
};

// The user types at the end of the note and presses Return.
void typeLine(StickyController* note, const QString& text) {
    note->textView->moveCursor(QTextCursor::End);
    note->textView->insertPlainText(text);
    QTest::keyClick(note->textView, Qt::Key_Return);
}

// Whether any request the memo cloud received carries the text.
bool cloudSaw(const QString& text) {
    for (const ReceivedRequest& r : memoCloud().requests())
        if (r.body.contains(text.toUtf8()) || r.query.contains(text.toUtf8())) return true;
    return false;
}

} // namespace

// A note that held a profile question, and the notes over the saved answers, never schedule a push:
// not in profile mode, not after a restart, not the dump or the summary. An ordinary note does.
TEST(ProfilePrivacy, PrivateNotesNeverReachTheMemoCloud) {
    FakeScreens screens({kMain});
    MemoSession session;
    QString profileId;
    {
        AppDelegate app;
        app.newNote(QString());
        StickyController* note = app.notes.last();
        profileId = note->id;
        note->toggleProfileActive();
        QTest::keyClick(note->textView, Qt::Key_Return);
        typeLine(note, "비밀 답변 제주도");
        typeLine(note, "◇ 끝");
        typeLine(note, "모드 끝난 뒤의 메모");
        EXPECT_EQ(ProfileStore::load(app.profileStoreURL).size(), 1);
        EXPECT_FALSE(app.hasPendingCloudSave());

        app.newNote(QString());
        typeLine(app.notes.last(), "평범한 메모");
        EXPECT_TRUE(app.hasPendingCloudSave()) << "an ordinary edit is pushed with this session";
        QTest::qWait(1700);
        app.saveNow();
    }
    {
        AppDelegate app;
        app.load();
        StickyController* note = app.note(profileId);
        ASSERT_TRUE(note);
        EXPECT_TRUE(note->fields.containsPrivateProfile);
        EXPECT_FALSE(note->profile.active);
        typeLine(note, "재시작 후 메모");
        EXPECT_FALSE(app.hasPendingCloudSave());

        for (auto open : {&AppDelegate::openProfileDumpAction, &AppDelegate::openProfileSummaryAction}) {
            (app.*open)();
            StickyController* shown = app.notes.last();
            EXPECT_TRUE(shown->fields.containsPrivateProfile);
            EXPECT_TRUE(shown->textView->text().contains("제주도") ||
                        shown->textView->text().contains("진행률: 1/60"));
            typeLine(shown, "덧붙임");
            EXPECT_FALSE(app.hasPendingCloudSave());
        }
        EXPECT_TRUE(app.notes.last()->data().containsPrivateProfile.value_or(false));
        QTest::qWait(1700);
        for (StickyController* c : app.notes)
            if (c->fields.containsPrivateProfile) {
                EXPECT_FALSE(cloudSaw(c->id)) << c->id.toStdString();
            }
    }
    EXPECT_FALSE(cloudSaw("제주도"));
}

// "저장된 답변 펼쳐보기" opens its heading and the answers; with none, the empty-list text.
TEST(ProfilePrivacy, DumpNoteText) {
    FakeScreens screens({kMain});
    AppDelegate app;
    app.openProfileDumpAction();
    EXPECT_EQ(app.notes.last()->textView->text(), profileDumpHeading + profileEmptyText);
    EXPECT_EQ(app.notes.last()->titleText(), "◇ 프로필 답변 모음");
}
