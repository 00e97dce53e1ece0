#pragma once

#include "net/lumora_ai_api.h"

#include <QList>
#include <QString>

// The text rules of assistant chat, over plain values. Characters are user-perceived characters.
namespace ChatText {
inline const QString assistantTurn = QStringLiteral("◇ 루모라:");
inline const QString answerPrefix = QStringLiteral("◇ 루모라: ");
inline const QString placeholder = QStringLiteral("◇ 루모라: 생각 중…");
inline const QString failureLine = QStringLiteral("◇ 루모라: (연결 실패 — 다시 Enter로 재시도)");
// Shown when a Return (with a line feed after it) or the menu toggle (without) switches the mode on.
inline const QString notice =
    QStringLiteral("◇ 이 줄만 루모라에게 전송됩니다 (이후에 적는 메모는 전송되지 않습니다)");
inline constexpr int briefLimit = 300;
inline constexpr int historyCap = 12;
} // namespace ChatText

// Whether a line starts a chat: "루모라," or "루모라 " after the blanks; the application's "◇" lines never
// do.
bool 루모라트리거판정(const QString& line);
// The text cut to `limit` characters and "…" when it is longer.
QString 루모라간략절단(const QString& text, int limit = ChatText::briefLimit);
// The lines 0 to `index` (at most the last) joined again; a negative index gives "".
QString 루모라줄까지자르기(const QString& text, int index);
// The conversation written in a note, oldest first, at most the last 12 turns.
QList<ChatTurn> 루모라이력추출(const QString& text);
// The menu toggle: the new chat state.
inline bool chatToggleTransition(bool current) {
    return !current;
}
// "◇ 끝" and "◇끝" end a mode.
bool isModeEndMarker(const QString& trimmedLine);

// The line holding `position` (trailing CR and LF removed) and the number of line feeds before it.
struct LineAt {
    QString line;
    int index = 0;
};
LineAt lineAt(const QString& text, int position);
