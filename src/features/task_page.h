#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The task-order sticker's pages as lines of text, over values worked out elsewhere.

inline const QString taskTitle = QStringLiteral("작업지시");
inline const QString taskOrderLabel = QStringLiteral("다음 지시:");
inline const QString taskLogTitlePrefix = QStringLiteral("작업 로그");
inline const QString taskBackToken = QStringLiteral("<뒤로>");

// The whole main page.
QString taskMainPageText(const QString& scopeLine, const QStringList& rowLines, const QString& selectLine,
                         const QString& draft, const QString& status);

// The main page's lines with the scope, order and select lines replaced (and the status line when
// given); nothing when "스코프:", "최근 지시:" or a later "선택:" is missing or out of place. Every
// other line, the typed order among them, stays as it is.
std::optional<QStringList> taskRewriteMainLines(QStringList lines, const QString& scopeLine,
                                                const QStringList& rowLines, const QString& selectLine,
                                                const std::optional<QString>& status);

// The log page before its fetch: title, order placeholder, twelve empty lines, "<뒤로>", status.
QString taskLogPageText(const QString& title);
