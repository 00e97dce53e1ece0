#include "core/memo_token.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

std::optional<double> memoTokenExpiry(const QString& token) {
    const QStringList pieces = token.split('.', Qt::SkipEmptyParts);
    if (pieces.size() < 2) return std::nullopt;
    bool ok = false;
    const double v = pieces.at(1).toDouble(&ok);
    // "nan" and "inf" parse, but are no time: a NaN expiry would never compare as passed.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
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
