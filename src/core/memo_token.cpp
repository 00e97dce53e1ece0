#include "core/memo_token.h"

#include <QRegularExpression>
#include <QStringTokenizer>

#include <cmath>

std::optional<double> memoTokenExpiry(const QString& token) {
    // Read in place: every request and every pull tick asks, and a list of pieces would be made
    // from memory cold after the idle.
    int index = 0;
    for (const QStringView piece : QStringView(token).tokenize(u'.', Qt::SkipEmptyParts)) {
        if (index++ < 1) continue;
        bool ok = false;
        const double v = piece.toDouble(&ok);
        // "nan" and "inf" parse, but are no time: a NaN expiry would never compare as passed.
        if (!ok || !std::isfinite(v)) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

bool memoTokenExpired(const QString& token, double now) {
    const auto expiry = memoTokenExpiry(token);
    return !expiry || *expiry <= now;
}

bool isValidMemoOwner(const QString& owner) {
    if (owner.isEmpty()) return false;
    // Anchored to the whole text: "$" alone would also accept a trailing line break.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9_-]+")));
    return re.match(owner).hasMatch();
}

bool shouldAttemptTokenRefresh(const std::optional<QString>&, double) {
    return false;
}
