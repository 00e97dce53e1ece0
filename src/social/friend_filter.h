#pragma once

#include "core/exchange_records.h"

#include <QList>
#include <QString>
#include <optional>

// Quick find over a friend list: by id, by display name, or by the Hangul initial consonants of the
// name (ㄱㅊ finds 김철수). Prefix matches come before substring matches.

// Each precomposed Hangul syllable becomes its initial consonant (a compatibility jamo); every other
// character is copied as it is.
QString 초성문자열(const QString& text);

// 0 for a prefix match of id, name or initial consonants, 1 for a match inside one of them, nothing
// when the query matches none. The query is trimmed of blanks (never of line breaks) and both sides
// are compared lower-cased and canonically composed.
std::optional<int> 친구필터점수(const QString& query, const QString& id, const QString& name);

// The matching users, prefix matches first, each group ordered by lower-cased id in code-point order;
// users equal on both keep their input order.
QList<LumoraUser> 친구명단필터(const QList<LumoraUser>& users, const QString& query);

// Code-point order of two texts (UTF-16 code-unit order puts U+10000 and above before U+E000).
bool codePointLess(const QString& a, const QString& b);
