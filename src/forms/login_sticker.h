#pragma once

#include "notes/form_states.h"
#include "notes/screen_rect.h"

#include <QString>
#include <QStringList>
#include <optional>

class LumoraSession;
class NoteHost;
class StickyController;

// The log-in sticker: a log-in form, a sign-up form or the logged-in panel, each followed by the
// tail lines (feed channels, features, note sets). Built and changed on the main thread only.

inline constexpr ScreenSize loginStickerSize{240, 220};
inline const QString loginExtraLine = QStringLiteral("기능: <지갑> <리모트> <벡채팅> <마을> <작업지시>");

QString loginFormText(const QString& id);
QString loginPanelText(const QString& lumoraId);
QString signupFormText(const QString& id, const QString& groupLine);
// "그룹: " and one token per group, the chosen one marked "✓".
QString signupGroupLine(const LoginFormState& state);
// "채널: " and one switch per feed channel, "✓" on and "✗" off; never set counts as on.
QString loginChannelLine();
// "세트: 공용 ✓", then the host set and the loaded sets (marked) and the known unloaded ones.
QString loginSetsLineText(const std::optional<QString>& hostSet, const QStringList& loaded,
                          const QStringList& known);
// The channel, feature and sets lines of a text, after a blank line; "" when it has none.
QString loginTailLines(const QString& text);
// The text with its first line that begins with the prefix replaced; unchanged without one.
QString replacingFirstLineStartingWith(const QString& text, const QString& prefix, const QString& line);

// A memo token is held whose expiry cannot be read or lies at or before now.
bool memoTokenStale(const LumoraSession& session, double now);
// The panel when both messenger token and id are held and the memo token is not stale.
bool showsLoggedInPanel(const LumoraSession& session, double now);

// Builds the sticker (not shown, not listed): the panel or the log-in form, with its tail lines and
// its password field, Return in that field submitting.
StickyController* makeLoginSticker(NoteHost* host, const ScreenRect& frame, double now);

// The actions behind the tokens and Return.
void loginModeSubmit(StickyController* note);
void signupSubmit(StickyController* note);
void loginModeFinish(StickyController* note, const QString& id, const QString& pw, const QString& token);
void switchToSignupForm(StickyController* note);
void switchToLoginForm(StickyController* note);
void rewriteGroupLine(StickyController* note);
// The session went or changed under the sticker: a "로그인됨:" panel shows the account now logged in,
// or the log-in form when there is none; a log-in form nobody typed into shows the panel of a session
// that appeared.
void loginStickerFollowSession(StickyController* note);
void rewriteSetsLine(StickyController* note);
// Sends the channel switches for the id typed into the form, when it is a valid owner id.
void pushChannelsIfPossible(StickyController* note);
// Sends the channel switches for this owner; the reply is only logged.
void sendChannels(const QString& owner);
