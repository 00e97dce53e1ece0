#pragma once

#include <QString>
#include <optional>

class QCryptographicHash;
class QIODevice;

// Copies what is left of `source` (open for reading) into `target` (open for writing) in 1 MiB
// pieces, feeding every piece written to `digest` when one is given. Nothing on success, else the
// problem in words (a failed read, or a write that took less than the whole piece).
std::optional<QString> copyAllBytes(QIODevice& source, QIODevice& target,
                                    QCryptographicHash* digest = nullptr);
