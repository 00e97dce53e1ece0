/*
 * Pumps bytes from one open device to another and stops at the first problem, leaving in the
 * target whatever was already written.
 */
#include "core/file_copy.h"

#include <QCryptographicHash>
#include <QIODevice>

std::optional<QString> copyAllBytes(QIODevice& source, QIODevice& target, QCryptographicHash* digest) {
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty()) {
            // A read may be what discovers the end, so an empty piece is a failure only when the
            // source still claims to have more.
            if (source.atEnd()) break;
            return source.errorString().isEmpty() ? QStringLiteral("read failed") : source.errorString();
        }
        if (target.write(chunk) != chunk.size())
            return target.errorString().isEmpty() ? QStringLiteral("write failed") : target.errorString();
        if (digest) digest->addData(chunk);
    }
    return std::nullopt;
}
