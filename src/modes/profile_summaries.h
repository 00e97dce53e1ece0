#pragma once

#include "modes/profile_rules.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// Texts and figures over the saved profile answers, in file order. No files, windows or network.

inline const QString profileEmptyText = QStringLiteral("◇ 아직 저장된 답이 없습니다. ⌘⇧Q로 시작해보세요.");
inline const QString profileDumpHeading = QStringLiteral("◇ 프로필 답변 모음\n\n");

struct ProfileKeyword {
    QString word;
    int count = 0;
    friend bool operator==(const ProfileKeyword&, const ProfileKeyword&) = default;
};

// Every answer under "◇ [category] question", a blank line between answers.
QString profileDumpText(const QList<ProfileRecord>& records);
// Answers per category (4 entries); records outside the table are not counted.
QList<int> profileCategoryCounts(const QList<ProfileRecord>& records);
// The index of the largest of four counts; a tie goes to the lower index.
int profileMaxCategoryIndex(int c0, int c1, int c2, int c3);
// The category answered most; nothing without exactly four counts or without any answer.
std::optional<int> profileDominantCategoryIndex(const QList<int>& counts);
// Whole percent, truncated; 0 when total < 1.
int profileProgressPercent(qint64 answered, qint64 total);
// A word of at least 2 characters may be a keyword.
inline bool profileTokenEligible(qint64 length) {
    return length > 1;
}
// Words that recur in the answers (never the questions), most frequent first, ties in the order they
// first appeared; stop-words and one-character words never count.
QList<ProfileKeyword> profileTopKeywords(const QList<ProfileRecord>& records, int topN);
std::optional<double> profileLastAnsweredTs(const QList<ProfileRecord>& records);
// The one-screen summary; `now` plays no part in the text.
QString profileSummaryText(const QList<ProfileRecord>& records, const QDateTime& now);
// "dominantCategory", "topKeywords" (joined by ","), "answeredCount".
QMap<QString, QString> profileTraitsPayload(const QList<ProfileRecord>& records);
