#pragma once

#include "account/lumora_session.h"
#include "account/note_sets.h"
#include "app/app_delegate.h"
#include "core/keychain.h"
#include "core/lumora_config.h"
#include "core/user_defaults.h"
#include "forms/form_services.h"
#include "forms/form_tokens.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"
#include "platform/secret_store.h"
#include "support/fake_memo_cloud.h"
#include "support/fake_screens.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// The application delegate with feature stickers counted.
class FormsApp : public AppDelegate {
public:
    QList<StickerFeatureKind> features;
    void presentFeature(StickerFeatureKind kind) override { features << kind; }
};

// The real delegate and forms against the fake services, in virtual time, over an in-memory keychain.
class FormsTest : public testing::Test {
protected:
    void SetUp() override {
        KC::use(std::make_shared<MemorySecretStore>());
        LumoraSession& s = LumoraSession::shared();
        s.lumoraId = s.token = s.name = s.role = s.memoOwner = s.memoToken = std::nullopt;
        SetRegistryCache::known().clear();
        LoadedSets::set({});
        for (const char* key : {ChannelPrefs::brandKey, ChannelPrefs::eventKey, ChannelPrefs::crewKey})
            userDefaults()->remove(key);
        cloud.setClock([this] { return clock.now(); });
        saved = formServices();
        FormServices f;
        const RetryDelay quick = [](int) { return 0.01; };
        f.identity = {cloud.idpBase(), cloud.memoBase(), server.serviceBase("vesk"), quick};
        f.memo = {cloud.memoBase(), quick};
        f.vesk = {server.serviceBase("vesk")};
        f.feed = {server.serviceBase("feed")};
        f.clock = &clock;
        f.openUrl = [this](const QUrl& u) { opened << u; };
        f.identitySiteHost = QStringLiteral("id.lumora.test");
        formServices() = f;
        app = std::make_unique<FormsApp>();
        CloudSyncParts parts = CloudSyncParts::standard();
        parts.endpoint = [f] { return f.memo; };
        parts.clock = &clock;
        parts.presentReauth = [this](const StickerAuthRequest&, StickerAuthCompletion) { ++reauths; };
        app->useCloudSync(parts);
    }
    void TearDown() override {
        // Sync replies still on their way reach the sync object from the network thread: it stays
        // until they are in.
        waitFor([&] { return app->cloudSync().requestsInFlight() == 0; }, 5000);
        waitUntil([] { return false; }, 30);
        app.reset();
        waitUntil([] { return false; }, 30); // replies in flight land before the server goes
        formServices() = saved;
        LumoraSession& s = LumoraSession::shared();
        s.lumoraId = s.token = s.name = s.role = s.memoOwner = s.memoToken = std::nullopt;
    }

    StickyController* openLogin() {
        app->presentLoginWindow();
        StickyController* n = app->loginNote;
        if (n) QCoreApplication::processEvents(); // the password field is laid out on the next turn
        return n;
    }
    // The user types at the end of the first line that begins with the label.
    static void typeAfter(StickyController* n, const QString& label, const QString& text) {
        const QString all = n->textView->text();
        const qsizetype at = all.indexOf(label);
        ASSERT_GE(at, 0) << label.toStdString();
        qsizetype end = all.indexOf('\n', at);
        if (end < 0) end = all.size();
        QTextCursor c(n->textView->document());
        c.setPosition(int(end));
        n->textView->setTextCursor(c);
        n->textView->insertPlainText(text);
    }
    // A real click on the token's first occurrence, through the text view's own mouse handling.
    static void click(StickyController* n, const QString& token, bool twice = false) {
        auto r = formTokenRect(n->textView, token);
        ASSERT_TRUE(r) << token.toStdString();
        // Scrolled into sight first, as the user would: a click lands on whatever is under it.
        QScrollBar* bar = n->textView->verticalScrollBar();
        const int height = n->textView->viewport()->height();
        while (r && r->bottom() > height && bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + 1);
            r = formTokenRect(n->textView, token);
        }
        while (r && r->top() < 0 && bar->value() > 0) {
            bar->setValue(bar->value() - 1);
            r = formTokenRect(n->textView, token);
        }
        QTest::mouseClick(n->textView->viewport(), Qt::LeftButton, {}, r->center().toPoint());
        // A real double click: press and release, then the second press as a double-click event.
        if (twice) QTest::mouseDClick(n->textView->viewport(), Qt::LeftButton, {}, r->center().toPoint());
    }
    static bool waitFor(const std::function<bool()>& pred, int ms = 5000) {
        return QTest::qWaitFor(pred, ms);
    }
    QList<ReceivedRequest> sent(const QString& service, const QByteArray& path) const {
        return server.requests(service, path);
    }

    FakeScreens screens{{{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 875}}}};
    FakeServiceServer server;
    FakeMemoCloud cloud{server};
    ManualClock clock;
    FormServices saved;
    std::unique_ptr<FormsApp> app;
    QList<QUrl> opened;
    int reauths = 0;
};
