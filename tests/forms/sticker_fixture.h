#pragma once

#include "account/lumora_session.h"
#include "forms/form_clicks.h"
#include "forms/form_services.h"
#include "forms/form_tokens.h"
#include "notes/note_views.h"
#include "support/fake_service_server.h"
#include "support/manual_clock.h"
#include "support/recording_app.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// A recording application whose forms talk to the fake app server in virtual time, with a scripted
// file picker; the process's form services and messenger session come back afterwards.
class FormFixture {
public:
    FormFixture() : saved_(formServices()), session_(LumoraSession::shared()) {
        formServices().appServer = {server.serviceBase("app")};
        formServices().clock = &clock;
        formServices().pickOpenFile = [this](QWidget*, const QString& caption, const QString& filter) {
            pickerCalls << caption + " | " + filter;
            return pickerAnswer;
        };
    }
    ~FormFixture() {
        formServices() = saved_;
        LumoraSession::shared().lumoraId = session_.lumoraId;
        LumoraSession::shared().token = session_.token;
        LumoraSession::shared().memoOwner = session_.memoOwner;
    }

    // Clicks the first occurrence of the token; whether a form took the click.
    static bool click(StickyController* note, const QString& token) {
        const auto rect = formTokenRect(note->textView, token);
        EXPECT_TRUE(rect) << token.toStdString();
        return rect && routeFormClick(note, rect->center(), Qt::NoModifier, nullptr);
    }
    static QString lastLine(StickyController* note) { return note->textView->text().section('\n', -1); }
    static void settle() { QCoreApplication::processEvents(); }

    FakeServiceServer server;
    ManualClock clock{nowSeconds()};
    RecordingApp app;
    std::optional<QString> pickerAnswer;
    QStringList pickerCalls;

private:
    FormServices saved_;
    struct Kept {
        std::optional<QString> lumoraId, token, memoOwner;
        Kept(const LumoraSession& s) : lumoraId(s.lumoraId), token(s.token), memoOwner(s.memoOwner) {}
    } session_;
};
