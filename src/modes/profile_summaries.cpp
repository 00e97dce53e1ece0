#include "modes/profile_summaries.h"

#include "core/text_rules.h"
#include "modes/mode_tables.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

namespace {

QString categoryName(qint64 index) {
    return index >= 0 && index < PROFILE_CATEGORIES.size() ? PROFILE_CATEGORIES[index] : QStringLiteral("?");
}

bool isSeparatorOrPunct(char32_t c) {
    return QChar::isSpace(c) || QChar::isPunct(c);
}

// Trims punctuation and white space (line breaks included) at both ends, by code point.
QString trimPunctuation(const QString& s) {
    const auto cps = s.toUcs4();
    qsizetype from = 0, to = cps.size();
    while (from < to && isSeparatorOrPunct(cps[from]))
        ++from;
    while (to > from && isSeparatorOrPunct(cps[to - 1]))
        --to;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()) + from, to - from);
}

// Splits at every white-space or line-break character; neighbouring separators give empty pieces.
QStringList pieces(const QString& text) {
    QStringList out;
    QString current;
    const auto cps = text.toUcs4();
    for (char32_t c : cps) {
        if (QChar::isSpace(c)) {
            out << current;
            current.clear();
        } else {
            current += QString::fromUcs4(&c, 1);
        }
    }
    out << current;
    return out;
}

} // namespace

QString profileDumpText(const QList<ProfileRecord>& records) {
    if (records.isEmpty()) return profileEmptyText;
    QStringList blocks;
    for (const ProfileRecord& r : records)
        blocks << QStringLiteral("◇ [") + categoryName(r.categoryIndex) + QStringLiteral("] ") + r.question +
                      u'\n' + r.answer;
    return blocks.join(QStringLiteral("\n\n"));
}

QList<int> profileCategoryCounts(const QList<ProfileRecord>& records) {
    QList<int> counts(PROFILE_CATEGORIES.size(), 0);
    for (const ProfileRecord& r : records)
        if (r.categoryIndex >= 0 && r.categoryIndex < counts.size()) ++counts[r.categoryIndex];
    return counts;
}

int profileMaxCategoryIndex(int c0, int c1, int c2, int c3) {
    const int c[] = {c0, c1, c2, c3};
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (c[i] > c[best]) best = i;
    return best;
}

std::optional<int> profileDominantCategoryIndex(const QList<int>& counts) {
    if (counts.size() != 4) return std::nullopt;
    const int i = profileMaxCategoryIndex(counts[0], counts[1], counts[2], counts[3]);
    if (counts[i] < 1) return std::nullopt;
    return i;
}

int profileProgressPercent(qint64 answered, qint64 total) {
    if (total < 1) return 0;
    return int(answered * 100 / total);
}

QList<ProfileKeyword> profileTopKeywords(const QList<ProfileRecord>& records, int topN) {
    QHash<QString, int> counts, firstSeen;
    int order = 0;
    for (const ProfileRecord& r : records) {
        for (const QString& piece : pieces(r.answer)) {
            const QString word = trimPunctuation(piece);
            if (!profileTokenEligible(graphemeCount(word)) || PROFILE_STOPWORDS.contains(word)) continue;
            if (!counts.contains(word)) firstSeen.insert(word, order++);
            ++counts[word];
        }
    }
    QList<ProfileKeyword> all;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        all.append({it.key(), it.value()});
    std::sort(all.begin(), all.end(), [&](const ProfileKeyword& a, const ProfileKeyword& b) {
        if (a.count != b.count) return a.count > b.count;
        return firstSeen[a.word] < firstSeen[b.word];
    });
    return all.mid(0, std::max(topN, 0));
}

std::optional<double> profileLastAnsweredTs(const QList<ProfileRecord>& records) {
    if (records.isEmpty()) return std::nullopt;
    double latest = records.first().ts;
    for (const ProfileRecord& r : records)
        latest = std::max(latest, r.ts);
    return latest;
}

QString profileSummaryText(const QList<ProfileRecord>& records, const QDateTime&) {
    if (records.isEmpty()) return profileEmptyText;
    const qsizetype n = records.size(), t = PROFILE_QUESTIONS.size();
    QStringList lines{QStringLiteral("◇ 나의 특성 요약"), QString(),
                      QStringLiteral("진행률: %1/%2 (%3%)").arg(n).arg(t).arg(profileProgressPercent(n, t))};
    const QList<int> counts = profileCategoryCounts(records);
    for (qsizetype i = 0; i < PROFILE_CATEGORIES.size(); ++i)
        lines << QStringLiteral("  · %1: %2/15 (%3%)")
                     .arg(PROFILE_CATEGORIES[i])
                     .arg(counts[i])
                     .arg(counts[i] * 100 / 15);
    const auto dominant = profileDominantCategoryIndex(counts);
    lines << QStringLiteral("가장 많이 답한 범주: ") +
                 (dominant ? PROFILE_CATEGORIES[*dominant]
                           : QStringLiteral("아직 판단할 만큼 답이 없습니다"));
    // A time from a damaged file must not overflow the conversion.
    const double lastMs = std::clamp(*profileLastAnsweredTs(records) * 1000, -8.0e15, 8.0e15);
    lines << QStringLiteral("최근 답변일: ") +
                 QDateTime::fromMSecsSinceEpoch(qint64(lastMs)).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QList<ProfileKeyword> keywords = profileTopKeywords(records, 8);
    QStringList shown;
    for (const ProfileKeyword& k : keywords)
        shown << k.word + u'(' + QString::number(k.count) + u')';
    lines << QStringLiteral("반복 관심사 키워드: ") + (shown.isEmpty()
                                                           ? QStringLiteral("아직 신호가 부족합니다")
                                                           : shown.join(QStringLiteral(", ")));
    return lines.join(u'\n');
}

QMap<QString, QString> profileTraitsPayload(const QList<ProfileRecord>& records) {
    const auto dominant = profileDominantCategoryIndex(profileCategoryCounts(records));
    QStringList words;
    for (const ProfileKeyword& k : profileTopKeywords(records, 5))
        words << k.word;
    return {{QStringLiteral("dominantCategory"), dominant ? PROFILE_CATEGORIES[*dominant] : QString()},
            {QStringLiteral("topKeywords"), words.join(u',')},
            {QStringLiteral("answeredCount"), QString::number(records.size())}};
}
