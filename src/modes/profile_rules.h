#pragma once

#include <QSet>
#include <QString>
#include <optional>

// The private profile: question order, the answer rule and one answer as a line of the profile file.
// Plain values only; the file itself is profile_store.

namespace ProfileText {
inline const QString questionPrefix = QStringLiteral("◇ 질문: ");
// Written once in the life of a note, before its first question.
inline const QString privacyNotice =
    QStringLiteral("◇ 이 노트는 개인 답변이 포함돼 클라우드로 동기화되지 않고 이 기기에만 저장됩니다.");
inline const QString bankDone =
    QStringLiteral("◇ 질문 은행을 모두 답했습니다. 수고했어요! (⌘⇧Q로 다시 끄기)");
} // namespace ProfileText

// The category of a question index: blocks of 15 (negative indices count as the first block).
int profileCategoryOf(qint64 index);
// The category after the last one asked; the first when none was asked yet.
int profileNextCategory(int lastCategory);
// The next question: the first free one of the next category, else the lowest free one, else none.
std::optional<int> profileNextQuestionIndex(const QSet<int>& asked, int lastCategory);
// The new state of the other mode when one is switched: switching on turns the other off.
inline bool exclusiveModeTransition(bool turningOn, bool otherActive) {
    return otherActive && !turningOn;
}
// The menu toggle: the new profile state.
inline bool profileToggleTransition(bool current) {
    return !current;
}
// An answer holds more than white space and line breaks.
bool isValidProfileAnswer(const QString& text);

// Field escaping: backslash, "|" and line feed become "\\", "\p" and "\n"; everything else (a carriage
// return too) is copied, so an escaped field holds no "|" and no line feed.
QString profilePSVEscape(const QString& field);
QString profilePSVUnescape(const QString& field);

// One answered question.
struct ProfileRecord {
    QString id; // a new UUID, upper case
    double ts = 0;
    qint64 categoryIndex = 0;
    qint64 questionIndex = 0;
    QString question;
    QString answer;

    // id|ts|category|question index|question|answer, without the line end.
    QString toPSVLine() const;
    // Nothing for a damaged line: not six fields, or a number that does not read strictly.
    static std::optional<ProfileRecord> fromPSVLine(const QString& line);
    friend bool operator==(const ProfileRecord&, const ProfileRecord&) = default;
};

// A new answer record for question `index`, stamped now.
ProfileRecord newProfileRecord(int index, const QString& answer, double now);
