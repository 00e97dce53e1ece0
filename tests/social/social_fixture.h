#pragma once

#include "account/lumora_session.h"
#include "app/app_delegate.h"
#include "core/keychain.h"
#include "core/palette.h"
#include "core/user_notice.h"
#include "features/feature_expiry.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "platform/secret_store.h"
#include "social/friend_picker_window.h"
#include "social/inbox_window.h"
#include "social/send_message_window.h"
#include "social/send_money_window.h"
#include "social/social_services.h"
#include "support/fake_messenger.h"
#include "support/fake_messenger_social.h"
#include "support/fake_screens.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// The real delegate with its saves, notices, log-in and questions counted.
class SocialApp : public AppDelegate {
public:
    int saves = 0, loginShown = 0;
    QStringList notices;
    struct Ask {
        QString title, message, label;
        std::function<void()> onConfirm;
    };
    QList<Ask> asks;
    void scheduleSave() override { ++saves; }
    void scheduleCloudSave() override {}
    void notifyUser(const QString& message, StickyController*) override { notices << message; }
    void presentLoginWindow() override { ++loginShown; }
    void presentConfirmSticker(StickyController*, const QString& title, const QString& message,
                               const QString& label, std::function<void()> onConfirm) override {
        asks.append({title, message, label, std::move(onConfirm)});
    }
    StickyController* add(const QString& id, const QString& text) {
        NoteInit init;
        init.id = id;
        init.fields.color = PALETTE[0].color;
        init.frame = {100, 100, 260, 210};
        init.text = text;
        init.fields.fontSize = 13;
        init.app = this;
        auto* c = new StickyController(init);
        notes.append(c);
        return c;
    }
};

// Logged in as "me" with the friends bob and 김철수 (kcs), against the stateful fake messenger.
class SocialTest : public testing::Test {
protected:
    void SetUp() override {
        KC::use(std::make_shared<MemorySecretStore>());
        saved = socialServices();
        socialServices() = {{server.serviceBase("vesk")}, &clock};
        VeskExpiryNotice::setShown(false);
        vesk.addUser("me", "나");
        vesk.addUser("bob", "밥", "#c05b2e");
        vesk.addUser("kcs", "김철수");
        vesk.addUser("eve", "이브");
        vesk.befriend("me", "bob");
        vesk.befriend("me", "kcs");
        logIn();
        UserNotice::setToastSink([this](const QString& m, double) { toasts << m; });
        UserNotice::setAlertSink([this](const QString& m) {
            alerts << m;
            if (duringAlert) duringAlert();
        });
        app = std::make_unique<SocialApp>();
    }
    void TearDown() override {
        app.reset();
        waitUntil([] { return false; }, 50); // replies in flight land before the server goes
        UserNotice::setToastSink({});
        UserNotice::setAlertSink({});
        socialServices() = saved;
        logOut();
    }
    static void logIn(const QString& id = "me") {
        LumoraSession& s = LumoraSession::shared();
        s.lumoraId = id;
        s.token = FakeSocialMessenger::tokenOf(id);
        s.announceChange();
    }
    static void logOut() {
        LumoraSession& s = LumoraSession::shared();
        s.lumoraId = s.token = std::nullopt;
        s.announceChange();
    }
    static bool waitFor(const std::function<bool()>& pred, int ms = 5000) {
        return QTest::qWaitFor(pred, ms);
    }
    QList<ReceivedRequest> sent(const QByteArray& api) const { return server.requests("vesk", api); }

    FakeScreens screens{{{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 880}}}};
    FakeServiceServer server;
    FakeMessenger messenger{server};
    FakeSocialMessenger vesk{messenger};
    SocialServices saved;
    ManualClock clock{1800000000.25};
    QStringList toasts, alerts;
    std::function<void()> duringAlert;
    std::unique_ptr<SocialApp> app;
};
