#pragma once

#include "account/lumora_session.h"
#include "features/feature_engine.h"
#include "features/feature_expiry.h"
#include "features/feature_services.h"
#include "features/feature_sticker.h"
#include "notes/feature_state.h"
#include "notes/note_views.h"
#include "support/fake_screens.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"
#include "support/recording_app.h"

#include <QCoreApplication>
#include <QUrl>
#include <gtest/gtest.h>

// A recording application whose feature stickers talk to the fake messenger server in virtual time;
// the process's feature services, messenger session and expiry notice come back afterwards.
class FeatureFixture {
public:
    FeatureFixture() : saved_(featureServices()), session_(LumoraSession::shared()) {
        featureServices().vesk = {server.serviceBase("vesk")};
        featureServices().remote = {server.serviceBase("remote")};
        featureServices().village = {server.serviceBase("village")};
        featureServices().clock = &clock;
        featureServices().openUrl = [this](const QUrl& url) { opened << url; };
        app.clock = &clock;
        VeskExpiryNotice::setShown(false);
    }
    ~FeatureFixture() {
        featureServices() = saved_;
        LumoraSession& s = LumoraSession::shared();
        s.lumoraId = session_.lumoraId;
        s.token = session_.token;
        VeskExpiryNotice::setShown(false);
    }

    // As the session's own methods would, without their keychain writes.
    static void logIn(const QString& id, const QString& token) {
        LumoraSession::shared().lumoraId = id;
        LumoraSession::shared().token = token;
        LumoraSession::shared().announceChange();
    }
    static void logOut() {
        LumoraSession::shared().lumoraId.reset();
        LumoraSession::shared().token.reset();
        LumoraSession::shared().announceChange();
    }

    // Clicks the token's n-th occurrence through the application's click path, as a click of its own:
    // the moment after an outcome in which a press still counts as the one before has passed.
    bool click(StickyController* note, const QString& token, int occurrence = 0) {
        pastQuietMoment(note);
        const auto rect = featureTokenRect(note, token, occurrence);
        EXPECT_TRUE(rect) << token.toStdString();
        return rect && app.noteBodyClicked(note, rect->center(), Qt::NoModifier);
    }
    void pastQuietMoment(StickyController* note) {
        if (note && note->feature && clock.now() < note->feature->quietUntil)
            clock.advance(note->feature->quietUntil - clock.now());
    }
    static QString text(StickyController* note) { return note->textView->text(); }
    static QString lastLine(StickyController* note) { return text(note).section('\n', -1); }
    static QString line(StickyController* note, const QString& prefix) {
        for (const QString& l : text(note).split('\n'))
            if (l.startsWith(prefix)) return l;
        return {};
    }
    static void settle() { QCoreApplication::processEvents(); }
    StickyController* open(StickerFeatureKind kind) {
        app.presentFeature(kind);
        return findFeatureSticker(app.notes, kind);
    }

    FakeScreens screens{{{"MAIN", {0, 0, 1400, 900}, {0, 0, 1400, 876}}}};
    FakeServiceServer server;
    ManualClock clock{nowSeconds()};
    RecordingApp app;
    QList<QUrl> opened;

private:
    FeatureServices saved_;
    struct Kept {
        std::optional<QString> lumoraId, token;
        Kept(const LumoraSession& s) : lumoraId(s.lumoraId), token(s.token) {}
    } session_;
};
