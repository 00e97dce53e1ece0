#pragma once

#include "account/lumora_session.h"
#include "core/keychain.h"
#include "feature_fixture.h"
#include "features/feature_engine.h"
#include "features/feature_expiry.h"
#include "features/feature_services.h"
#include "features/feature_sticker.h"
#include "features/task_orders.h"
#include "notes/feature_state.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "platform/secret_store.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"
#include "support/qt_print.h"
#include "support/recording_app.h"

#include <QJsonArray>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

// The messenger's task-order replies as the fake server sends them.
namespace FakeTask {
inline QJsonObject row(const QJsonValue& id, const QString& state, const QString& summary = {},
                       const QString& scope = {}) {
    QJsonObject r{{"id", id}, {"상태", state}, {"요약", summary}};
    if (!scope.isEmpty()) r.insert("스코프", scope);
    return r;
}
inline FakeReply list(const QList<QJsonObject>& rows, const QJsonObject& extra = {}) {
    QJsonArray a;
    for (const auto& r : rows)
        a.append(r);
    QJsonObject body{{"ok", true}, {"목록", a}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body.insert(it.key(), it.value());
    return FakeReply::json(200, body);
}
inline FakeReply log(const QString& order, const QString& log) {
    return FakeReply::json(200, QJsonObject{{"ok", true}, {"지시", order}, {"로그", log}});
}
inline FakeReply ok(const QJsonObject& extra = {}) {
    QJsonObject body{{"ok", true}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body.insert(it.key(), it.value());
    return FakeReply::json(200, body);
}
} // namespace FakeTask

// A task sticker of a logged-in user against the fake messenger.
class TaskStickerTest : public testing::Test, public FeatureFixture {
protected:
    void SetUp() override {
        KC::use(std::make_shared<MemorySecretStore>());
        logIn(QStringLiteral("kim"), QStringLiteral("t+k/=1"));
    }
    void TearDown() override {
        closeAll();
        waitUntil([] { return false; }, 30); // replies in flight land before the server goes
    }
    void closeAll() {
        for (StickyController* n : app.notes)
            delete n;
        app.notes.clear();
        note = nullptr;
    }

    // Opens the sticker with the list replies given and waits for the first one.
    StickyController* open(const QList<FakeReply>& lists) {
        closeAll();
        server.route("vesk", "GET", "/api/tasks", lists);
        note = FeatureFixture::open(StickerFeatureKind::task);
        settle();
        return note;
    }
    // Waits until no request of the sticker is in flight and its completion has run.
    void settle(int ms = 5000) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return note && note->feature && !note->feature->busy; }, ms));
        QCoreApplication::processEvents();
    }
    bool click(const QString& token, int occurrence = 0) {
        return FeatureFixture::click(note, token, occurrence);
    }
    QStringList lines() const { return note->textView->text().split('\n'); }
    QString status() const { return lines().last(); }
    QString orderLine() const { return line(note, QStringLiteral("다음 지시:")); }
    // The user's own typing at the end of the order line.
    void typeOrder(const QString& text) {
        const QString all = note->textView->text();
        const qsizetype at = all.indexOf("다음 지시:");
        ASSERT_GE(at, 0);
        QTextCursor c(note->textView->document());
        c.setPosition(int(all.indexOf('\n', at)));
        note->textView->setTextCursor(c);
        note->textView->insertPlainText(text);
    }
    QList<ReceivedRequest> sent(const QByteArray& path) const { return server.requests("vesk", path); }

    StickyController* note = nullptr;
};
