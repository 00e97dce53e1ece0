#include "modes/profile_rules.h"

#include "modes/mode_tables.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>
#include <cmath>

int profileCategoryOf(qint64 index) {
    if (index < 15) return 0;
    if (index < 30) return 1;
    if (index < 45) return 2;
    return 3;
}

int profileNextCategory(int lastCategory) {
    return lastCategory < 0 ? 0 : (lastCategory + 1) % 4;
}

std::optional<int> profileNextQuestionIndex(const QSet<int>& asked, int lastCategory) {
    const int total = int(PROFILE_QUESTIONS.size());
    if (asked.size() >= total) return std::nullopt;
    const int wanted = profileNextCategory(lastCategory);
    for (int i = 0; i < total; ++i)
        if (!asked.contains(i) && profileCategoryOf(i) == wanted) return i;
    for (int i = 0; i < total; ++i)
        if (!asked.contains(i)) return i;
    return std::nullopt;
}

bool isValidProfileAnswer(const QString& text) {
    return !text.trimmed().isEmpty();
}

QString profilePSVEscape(const QString& field) {
    QString out;
    out.reserve(field.size());
    for (QChar c : field) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'|')
            out += QStringLiteral("\\p");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

QString profilePSVUnescape(const QString& field) {
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (++i >= field.size()) break; // a lone backslash at the end is dropped
        const QChar next = field[i];
        out += next == u'p' ? QChar(u'|') : next == u'n' ? QChar(u'\n') : next;
    }
    return out;
}

namespace {

// The shortest text that reads back as the same double, without an exponent.
QString numberText(double v) {
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

std::optional<double> strictDouble(const QString& s) {
    static const QRegularExpression form(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    if (!form.match(s).hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(s, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<qint64> strictInteger(const QString& s) {
    static const QRegularExpression form(QStringLiteral(R"(^[+-]?\d+$)"));
    if (!form.match(s).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 v = (s.startsWith(u'+') ? s.mid(1) : s).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

} // namespace

QString ProfileRecord::toPSVLine() const {
    return QStringList{id,
                       numberText(ts),
                       QString::number(categoryIndex),
                       QString::number(questionIndex),
                       profilePSVEscape(question),
                       profilePSVEscape(answer)}
        .join(u'|');
}

std::optional<ProfileRecord> ProfileRecord::fromPSVLine(const QString& line) {
    const QStringList parts = line.split(u'|');
    if (parts.size() != 6) return std::nullopt;
    const auto ts = strictDouble(parts[1]);
    const auto category = strictInteger(parts[2]);
    const auto question = strictInteger(parts[3]);
    if (!ts || !category || !question) return std::nullopt;
    return ProfileRecord{
        parts[0], *ts, *category, *question, profilePSVUnescape(parts[4]), profilePSVUnescape(parts[5])};
}

ProfileRecord newProfileRecord(int index, const QString& answer, double now) {
    return ProfileRecord{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                         now,
                         profileCategoryOf(index),
                         index,
                         PROFILE_QUESTIONS.value(index).text,
                         answer};
}
