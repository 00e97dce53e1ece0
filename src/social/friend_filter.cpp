#include "social/friend_filter.h"

#include "notes/note_title.h"

#include <algorithm>

namespace {

const char16_t kInitials[19] = {u'ㄱ', u'ㄲ', u'ㄴ', u'ㄷ', u'ㄸ', u'ㄹ', u'ㅁ', u'ㅂ', u'ㅃ', u'ㅅ',
                                u'ㅆ', u'ㅇ', u'ㅈ', u'ㅉ', u'ㅊ', u'ㅋ', u'ㅌ', u'ㅍ', u'ㅎ'};

QString folded(const QString& s) {
    return s.normalized(QString::NormalizationForm_C).toLower();
}

} // namespace

QString 초성문자열(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (u >= 0xAC00 && u <= 0xD7A3)
            out.append(QChar(kInitials[(u - 0xAC00) / 588]));
        else
            out.append(c); // surrogate halves are copied in pairs, one after the other
    }
    return out;
}

std::optional<int> 친구필터점수(const QString& query, const QString& id, const QString& name) {
    const QString q = folded(trimBlanks(query));
    if (q.isEmpty()) return 0;
    const QString candidates[] = {folded(id), folded(name), folded(초성문자열(name))};
    for (const QString& c : candidates)
        if (c.startsWith(q)) return 0;
    for (const QString& c : candidates)
        if (c.contains(q)) return 1;
    return std::nullopt;
}

bool codePointLess(const QString& a, const QString& b) {
    const QList<uint> x = a.toUcs4(), y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

QList<LumoraUser> 친구명단필터(const QList<LumoraUser>& users, const QString& query) {
    struct Entry {
        int score;
        QString key;
        const LumoraUser* user;
    };
    QList<Entry> kept;
    for (const LumoraUser& u : users)
        if (const auto score = 친구필터점수(query, u.id, u.name)) kept.append({*score, folded(u.id), &u});
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
        if (a.score != b.score) return a.score < b.score;
        return codePointLess(a.key, b.key);
    });
    QList<LumoraUser> out;
    out.reserve(kept.size());
    for (const Entry& e : kept)
        out.append(*e.user);
    return out;
}
