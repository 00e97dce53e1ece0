#include "core/note_set_names.h"

#include "core/exchange_records.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace {
constexpr int maxLength = 16;

bool allowedUnit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
           (u >= 0xAC00 && u <= 0xD7A3);
}
} // namespace

namespace SetNameRule {
bool isValid(const QString& name) {
    // Every allowed character is one UTF-16 unit and stands alone as a character, so counting units
    // counts characters here; a combining mark or any other scalar fails the range test.
    if (name.isEmpty() || name.size() > maxLength || name == reserved) return false;
    return std::all_of(name.cbegin(), name.cend(), allowedUnit);
}
} // namespace SetNameRule

namespace HostSetName {
std::optional<QString> from(const QString& computerName) {
    QString kept;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, computerName);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1 && kept.size() < maxLength;
         start = end, end = graphemes.toNextBoundary()) {
        // A character of several scalars (a letter with a mark, an emoji sequence) goes whole.
        if (end - start == 1 && allowedUnit(computerName.at(start))) kept.append(computerName.at(start));
    }
    if (!SetNameRule::isValid(kept)) return std::nullopt;
    return kept;
}

std::optional<QString> current() {
    return from(computerName());
}
} // namespace HostSetName
