#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

class QLineEdit;

// Per-note state of the text forms, one small struct per form, held by value in StickyController.
// The forms' behaviour lives in src/forms/; the notes only carry the state.

// A yes/no question in a note of its own: a click on the confirm token closes it and runs the action.
struct ConfirmStickerState {
    bool active = false;
    std::function<void()> onConfirm;
    std::optional<QString> confirmLabel; // the token as written, angle brackets included
    std::optional<QString> confirmTargetId;
};

// The log-in sticker: its log-in form, its sign-up form or the logged-in panel.
struct LoginFormState {
    bool mode = false;
    bool busy = false; // a log-in or sign-up of this note is in flight
    bool done = false; // logged in; the note closes shortly
    bool signupMode = false;
    QString signupGroup = QStringLiteral("일반");
    QList<QPair<QString, QString>> signupGroups{{QStringLiteral("일반"), QStringLiteral("일반 회원")},
                                                {QStringLiteral("가족"), QStringLiteral("가족")},
                                                {QStringLiteral("파트너"), QStringLiteral("파트너")}};
    // The password field over the "비밀번호:" line; the note's window owns it. Shown only on a form.
    QLineEdit* pwOverlay = nullptr;
};

// A feed sticker: brand news, an event or crew posts.
struct FeedState {
    bool mode = false;
    QString kind; // "brand", "event" or "crew"
    QString brandId, brandLink, eventId;
    bool busy = false;
    bool crewComposing = false;
};
