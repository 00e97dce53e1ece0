// Every window of ours draws its text by the notes' size rule: a label at a size is as wide as a
// note's text at that size. Fields keep their letters' descenders and labels that hold the longer
// texts show them whole.
#include "account/login_window.h"
#include "account/lumora_session.h"
#include "account/reauth_panel.h"
#include "account/sync_notice.h"
#include "notes/note_views.h"
#include "notes/paper_widgets.h"
#include "social/friend_picker_window.h"
#include "social/inbox_window.h"
#include "social/send_message_window.h"
#include "social/send_money_window.h"
#include "support/fake_service_server.h"
#include "support/recording_app.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// What a widget shows, over a white screen.
QImage shown(QWidget* w) {
    QImage img(w->size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.drawPixmap(0, 0, w->grab());
    return img;
}

// The box of the pixels clearly darker than the most common one: the text's ink.
QRect inkBox(const QImage& img) {
    QHash<QRgb, int> count;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++count[img.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(background) - qGray(img.pixel(x, y)) > 60) box |= QRect(x, y, 1, 1);
    return box;
}

// A note holding `text` at `size`, wide enough for it on one line.
std::unique_ptr<StickyController> noteWith(RecordingApp& app, const QString& text, double size) {
    NoteInit init;
    init.id = "n";
    init.fields.color = PALETTE[0].color;
    init.frame = {100, 100, 600, 200};
    init.text = text;
    init.fields.fontSize = size;
    init.app = &app;
    return std::make_unique<StickyController>(init);
}

QLabel* labelWith(QWidget* window, const QString& text) {
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->text() == text) return l;
    return nullptr;
}

StickerAuthPanel* openReauthPanel(const QString& reason) {
    StickerAuthPanel::present({"루모라메모 동기화", reason, "kim"}, [](const StickerAuthResult&) {});
    StickerAuthPanel* panel = nullptr;
    waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<StickerAuthPanel*>(w); p && p->isVisible()) panel = p;
            return panel != nullptr;
        },
        3000);
    return panel;
}

} // namespace

TEST(WindowText, ALabelDrawsAsANoteAtTheSameSize) {
    LumoraSession::shared().token = std::nullopt;
    RecordingApp app;
    auto host = noteWith(app, "메모", 13);
    LoginWindowController login(&app, LoginWindowController::Services{});
    SendMessageWindowController message(&app, host.get(), SendMode::sticker);
    SendMoneyWindowController money(&app, host.get());
    FriendPickerController picker(FriendPicker::Request{});
    InboxWindowController inbox([](const StickerInboxItem&) {});
    money.statusLabel->setText("송금 중…");
    inbox.statusLabel->setText("받은 스티커");
    StickerAuthPanel* reauth = openReauthPanel("세션 만료 — 재로그인이 필요합니다");
    ASSERT_TRUE(reauth);
    auto* notice = new SyncNoticeLabel(host->window, QStringLiteral("동기화됨"));

    struct Case {
        const char* name;
        QWidget* label;
        QString text;
        double size;
    } cases[] = {
        {"log-in window", labelWith(login.window, "아이디:"), "아이디:", 12},
        {"re-auth panel", labelWith(reauth, "세션 만료 — 재로그인이 필요합니다"),
         "세션 만료 — 재로그인이 필요합니다", 11},
        {"send-message hint",
         labelWith(message.window, "친구 목록에서 받는사람을 선택하세요 (검색은 친구 등록용)"),
         "친구 목록에서 받는사람을 선택하세요 (검색은 친구 등록용)", 10},
        {"send-money status", money.statusLabel, "송금 중…", 11},
        {"friend picker status", picker.statusLabel, "불러오는 중…", 11},
        {"inbox status", inbox.statusLabel, "받은 스티커", 12},
        {"sync notice", notice, "동기화됨", 10.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.label);
        const QRect label = inkBox(shown(c.label));
        auto note = noteWith(app, c.text, c.size);
        const QRect inNote = inkBox(shown(note->textView));
        ASSERT_FALSE(inNote.isEmpty());
        EXPECT_NEAR(label.width(), inNote.width(), 1)
            << "note " << inNote.width() << ", label " << label.width();
    }
    delete reauth;
}

// The id field's letters keep their descenders (g, y, p) and the longer texts of the labels that hold
// them are shown whole.
TEST(WindowText, FieldsAndLabelsShowTheirTextWhole) {
    LumoraSession::shared().token = std::nullopt;
    RecordingApp app;
    auto host = noteWith(app, "메모", 13);
    LoginWindowController login(&app, LoginWindowController::Services{});
    login.idField->setText("gypjq");
    QImage free(200, 100, QImage::Format_RGB32);
    free.fill(Qt::white);
    {
        QPainter p(&free);
        p.setFont(login.idField->font());
        p.setPen(Qt::black);
        p.drawText(20, 60, "gypjq");
    }
    // The whole line, descent included, within the field's text room (a line edit keeps a pixel free
    // above and below); and the letters' ink as whole as when drawn freely.
    EXPECT_LE(login.idField->fontMetrics().height(), login.idField->contentsRect().height() - 2);
    EXPECT_NEAR(inkBox(shown(login.idField)).height(), inkBox(free).height(), 1) << "descenders cut";

    SendMessageWindowController message(&app, host.get(), SendMode::sticker);
    SendMoneyWindowController money(&app, host.get());
    const QString hint = "친구 목록에서 받는사람을 선택하세요 (검색은 친구 등록용)";
    struct Case {
        const char* name;
        QLabel* label;
        QString text;
    } cases[] = {
        {"send-message hint", labelWith(message.window, hint), hint},
        {"send-message status", message.statusLabel, "친구 목록에 없는 대상입니다 — 먼저 친구로 등록하세요"},
        {"send-money status after a lost answer", money.statusLabel,
         "전송 결과를 확인하지 못했습니다 — 잔액을 확인하세요"},
        {"send-money status", money.statusLabel, "친구 명단에 없는 대상입니다 — 먼저 친구로 등록하세요"},
        {"log-in status", login.statusLabel, "로그인 실패: 아이디 또는 비밀번호가 올바르지 않습니다"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.label);
        c.label->setText(c.text);
        const QRect room = c.label->contentsRect();
        const int flags = int(c.label->alignment()) | (c.label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = c.label->fontMetrics().boundingRect(room, flags, c.text);
        EXPECT_LE(needed.width(), room.width());
        EXPECT_LE(needed.height(), room.height());
    }
}
