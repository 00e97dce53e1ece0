#pragma once

#include <QString>
#include <optional>

// The translation service's line format (version 1) and the word under a click, over plain values.

namespace TrText {
inline const QString targetLang = QStringLiteral("ko");
inline const QString loginNeeded = QStringLiteral("번역: 로그인이 필요합니다");
inline const QString retrying = QStringLiteral("번역 실패 — 재시도 중…");
inline const QString unreachable = QStringLiteral("번역: 서버에 연결할 수 없습니다");
inline const QString unsupported = QStringLiteral("번역: 지원하지 않는 단어입니다");
inline const QString vocabSaved = QStringLiteral("단어장에 저장됨 ✓");
inline const QString vocabFailed = QStringLiteral("단어장 저장 실패");
inline const QString vocabButton = QStringLiteral("☐ 단어장에 담기");
inline const QString vocabChecked = QStringLiteral("☑ 담김");
} // namespace TrText

// "¶" → "¶¶", "¦" → "¦¦", line feed → "¶", "|" → "¦", in this order: no "|" and no line feed remain.
QString trEscapeField(const QString& text);
// "#v1|auto|<lang>|sticky|<UUID>\n0|-|<escaped word>\n".
QString trBuildBatchBody(const QString& word, const QString& targetLang, const QString& requestId);
// The word-book body: escaped word|ko|escaped meaning, no line end.
QString trVocabBody(const QString& word, const QString& meaning);

struct TrAnswer {
    QString status;
    QString meaning;
    friend bool operator==(const TrAnswer&, const TrAnswer&) = default;
};
// (status, meaning) of the answer row: the second non-empty line (a CR before each LF dropped),
// fields 1 and 3, "¶" read back as a line feed. Nothing for fewer lines or fields.
std::optional<TrAnswer> trParseFirstChunk(const QString& body);
// Whether a status is a found word ("티", "옴").
bool trIsFound(const QString& status);

// The word at a UTF-16 position: the run of letters, marks and digits holding the unit there, or the
// one just before it (a click just past a word's end). Surrogate pairs end a word. Nothing when
// neither unit is a word unit or the position lies outside the text; the end of the text counts as
// just past its last word.
std::optional<QString> wordAt(const QString& text, qsizetype utf16Index);
