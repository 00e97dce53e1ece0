#pragma once

#include "fake_chat_messenger.h"
#include "fake_friend_picker.h"
#include "fake_remote_service.h"
#include "fake_village_service.h"
#include "task_fixture.h"

#include "core/keychain_bundle.h"
#include "features/remote_chat_village_common.h"
#include "support/fake_messenger.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

// Every kind of sticker ready for its action, each against its fake service: the wallet and the task
// orders on the messenger, the chat on a messenger of its own, the remote with saved keys and a
// session, the village. Rows of a table name the kind; `open` leaves the sticker with its first
// replies in.
struct KindsFixture : FeatureFixture {
    struct Kind {
        const char* name;
        StickerFeatureKind kind;
        QString label;  // the value line the user types on
        QString action; // the token that sends it
    };
    static QList<Kind> kinds() {
        return {{"wallet", StickerFeatureKind::wallet, "받는이:", "<보내기>"},
                {"chat", StickerFeatureKind::chat, "입력:", "<보내기>"},
                {"remote", StickerFeatureKind::remote, "다음 명령:", "<보내기>"},
                {"village", StickerFeatureKind::village, "행동:", "<실행>"},
                {"task", StickerFeatureKind::task, "다음 지시:", "<등록>"}};
    }

    KindsFixture() {
        KC::use(std::make_shared<MemorySecretStore>());
        wallet.addAccount("amy", "T-amy", {{"LMR", 5000}});
        wallet.addAccount("kim", "T-kim", {{"LMR", 100}});
        chat.addAccount("amy", "T-amy");
        chat.addAccount("kim", "T-kim");
        remote.setKeys("k1", "k2", "k3");
        remote.setSessions(QJsonArray{QJsonObject{{"id", "s-101"}, {"status", "run"}, {"summary", "요약"}}});
        remote.setLog("s-101", "a1\na2\na3\na4");
        KCBundle::set("remoteK1", "k1");
        KCBundle::set("remoteK2", "k2");
        KCBundle::set("remoteK3", "k3");
        server.route("vesk", "GET", "/api/tasks", {FakeTask::list({FakeTask::row("k7", "대기", "빌드")})});
        server.route("vesk", "POST", "/api/task", {FakeTask::ok({{"id", "k8"}})});
        logIn("amy", "T-amy");
    }
    ~KindsFixture() {
        for (StickyController* n : app.notes)
            delete n;
        app.notes.clear();
        FriendPicker::setFactory({});
        waitUntil([] { return false; }, 30); // replies in flight land before the server goes
    }

    StickyController* open(const Kind& k) {
        featureServices().vesk = {k.kind == StickerFeatureKind::chat ? chat.base()
                                                                     : server.serviceBase("vesk")};
        StickyController* note = FeatureFixture::open(k.kind);
        if (!note) return nullptr;
        note->window->resize(320, 420);
        idle(note);
        switch (k.kind) {
        case StickerFeatureKind::wallet:
            waitUntil([&] { return !line(note, "잔액:").contains("조회 중"); }, 10000);
            featureSetLine(note, "금액:", "금액: 5");
            break;
        case StickerFeatureKind::chat:
            connect(note);
            break;
        case StickerFeatureKind::remote:
            waitUntil([&] { return text(note).contains("a4"); }, 10000);
            break;
        default:
            break;
        }
        settle();
        pastQuietMoment(note);
        return note;
    }
    void connect(StickyController* note) {
        pastQuietMoment(note);
        const auto pick = featureLineTailRect(note, "상대:", "<친구 선택>");
        ASSERT_TRUE(pick && app.noteBodyClicked(note, pick->center(), Qt::NoModifier));
        ASSERT_FALSE(pickers->open.isEmpty());
        pickers->open.last()->pick({"kim", "김철수", std::nullopt});
        ASSERT_TRUE(click(note, "<연결>"));
        ASSERT_TRUE(waitUntil(
            [&] {
                return note->feature->room && !server.requests("chat", "/api/msg/list").isEmpty() &&
                       !note->feature->busy;
            },
            10000));
        QTest::qWait(50);
        settle();
    }
    static bool idle(StickyController* note) {
        const bool done = waitUntil([&] { return !note->feature->busy; }, 10000);
        QTest::qWait(30);
        settle();
        return done;
    }

    // What the service received as the typed value, every request in order.
    QStringList received(const Kind& k) const {
        QStringList out;
        switch (k.kind) {
        case StickerFeatureKind::wallet:
            for (const QJsonObject& b : wallet.sendBodies())
                out << b.value("to").toString();
            break;
        case StickerFeatureKind::chat:
            for (const QJsonObject& b : chat.sends())
                out << b.value("body").toString();
            break;
        case StickerFeatureKind::remote:
            for (const ReceivedRequest& r : server.requests("remote", "/api/task"))
                out << r.jsonBody().value("지시").toString();
            break;
        case StickerFeatureKind::village:
            // The look-around at opening asks for "상태": only what an action sent.
            for (const auto& [owner, text] : village.actions())
                if (text != "상태") out << text;
            break;
        default:
            for (const ReceivedRequest& r : server.requests("vesk", "/api/task"))
                out << r.jsonBody().value("지시").toString();
            break;
        }
        return out;
    }

    // The caret at the end of the form's own value line (the last one with the label).
    static void caretAtEnd(StickyController* note, const QString& label) {
        const QString all = text(note);
        const qsizetype at = all.lastIndexOf("\n" + label);
        ASSERT_GE(at, 0) << label.toStdString();
        const qsizetype end = all.indexOf('\n', at + 1);
        QTextCursor c(note->textView->document());
        c.setPosition(int(end < 0 ? all.size() : end));
        note->textView->setTextCursor(c);
        note->textView->setFocus();
    }
    static QString valueLine(StickyController* note, const QString& label) {
        const QStringList lines = text(note).split('\n');
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (lines[i].startsWith(label)) return lines[i];
        return {};
    }

    // Keys as a keyboard layout sends them, one character a key (Hangul and U+3000 included).
    static void typeKeys(QWidget* view, const QString& text) {
        for (QChar ch : text) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(view, &down);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(view, &up);
        }
    }

    // The centre of the glyphs of the text's characters [position, position + length).
    static QPointF glyphsCentre(StickyController* note, int position, int length) {
        QTextCursor c(note->textView->document());
        c.setPosition(position);
        const QRect from = note->textView->cursorRect(c);
        c.setPosition(position + length);
        const QRect to = note->textView->cursorRect(c);
        return QPointF((from.left() + to.left()) / 2.0, from.center().y());
    }
    // Where the form's own button stands: in the last line that begins with a token and holds it.
    static QPointF buttonCentre(StickyController* note, const QString& token) {
        const QString all = text(note);
        int start = 0, found = -1;
        for (const QString& l : all.split('\n')) {
            if (l.startsWith('<') && l.contains(token)) found = start + int(l.indexOf(token));
            start += int(l.size()) + 1;
        }
        EXPECT_GE(found, 0) << token.toStdString();
        return glyphsCentre(note, found, int(token.size()));
    }

    // A press and its release as the window system hands them to the body; the second press of a
    // double click comes as a double-click event (press, release, double click, release).
    static void press(StickyController* note, QPointF at, bool secondOfDouble = false) {
        QWidget* viewport = note->textView->viewport();
        const QPointF global = viewport->mapToGlobal(at);
        QMouseEvent down(secondOfDouble ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at, global,
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &up);
    }

    FakeMessenger wallet{server};
    FakeChatMessenger chat{server};
    FakeRemoteService remote{server};
    FakeVillageService village{server};
    std::shared_ptr<FakeFriendPicker::Log> pickers = FakeFriendPicker::install();
};
