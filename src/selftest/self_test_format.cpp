#include "selftest/self_test_format.h"

#include <charconv>
#include <cmath>

QString labelNumber(double v) {
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e16) return QString::number(v, 'f', 1);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString labelList(const QStringList& items) {
    QStringList quoted;
    for (const QString& s : items)
        quoted << '"' + s + '"';
    return '[' + quoted.join(QStringLiteral(", ")) + ']';
}
