#include "social/amount_colour.h"

#include "core/text_rules.h"

#include <limits>

namespace {

int hexDigit(QChar c) {
    if (c >= '0' && c <= '9') return c.unicode() - '0';
    if (c >= 'a' && c <= 'f') return c.unicode() - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c.unicode() - 'A' + 10;
    return -1;
}

} // namespace

std::optional<qint64> validAmount(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (QChar c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value < 1) return std::nullopt;
    return value;
}

Rgba colorFromHex(const std::optional<QString>& hex, Rgba fallback) {
    if (!hex) return fallback;
    QString digits = trimSpacesAndTabs(*hex);
    if (digits.startsWith('#')) digits.remove(0, 1);
    if (graphemeCount(digits) != 6) return fallback;
    // The integer parse the colours were first read with also takes a leading plus sign.
    qsizetype i = digits.startsWith('+') ? 1 : 0;
    if (i == digits.size()) return fallback;
    quint32 value = 0;
    for (; i < digits.size(); ++i) {
        const int d = hexDigit(digits[i]);
        if (d < 0) return fallback;
        value = value * 16 + quint32(d);
    }
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1.0};
}
