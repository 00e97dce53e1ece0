#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Files the user hands over (an attachment, an upload) are read only when they are ordinary files.
// A pipe would block the reading thread until someone writes, a device never ends, and the system's
// own files (/proc, /sys) say size 0 and hold what is not the user's to share.
namespace RegularFile {

enum class Refusal {
    missing,
    folder,
    special,  // a pipe, a device or a socket
    system,   // a file of /proc, /sys or another of the kernel's own file systems
    tooLarge, // more than the caller's limit
    unreadable,
};

// Why the file cannot be handed over, from what the path shows now, or nothing when it can.
std::optional<Refusal> check(const QString& path, qint64 maxBytes);

// The file's bytes, at most `maxBytes` of them. Opened without blocking and checked again on what was
// opened, so a file swapped for a pipe after check() is still refused.
Result<QByteArray, Refusal> read(const QString& path, qint64 maxBytes);

// What the user is told; the caller words the size limit itself.
QString refusalText(Refusal refusal);

// A file name for one line of text: line breaks and other control characters become blanks.
QString oneLineName(const QString& name);

} // namespace RegularFile
