#pragma once

#include "core/regular_file.h"

#include <QDateTime>
#include <QString>

// The rules of attaching a file to a note, over plain values.

inline constexpr qint64 attachmentSizeLimit = 67108864; // 64 MiB, inclusive

// Not a folder, and at most the size limit.
bool isSupportedAttachment(qint64 sizeBytes, bool isDirectory);
// What the user is told about a file that cannot be attached.
QString attachmentRefusalText(RegularFile::Refusal refusal);
// A paste can become an attachment when it carries a file or an image.
bool pasteboardHasAttachable(int fileURLCount, bool hasImageData);

// The line that stands in the text while a file uploads. File names are shown on one line.
QString attachmentPlaceholder(const QString& fileName);
// The line that replaces it once the file is shared.
QString attachmentLine(const QString& storedName, const QString& url);
// The text with the placeholder after it: alone in an empty note, else on a new last line.
QString withPlaceholder(const QString& text, const QString& placeholder);
// Two uploads of files with the same name share one placeholder text, so each completion takes only
// the first occurrence: its line on success, the line and its line break on failure.
QString replacingFirstPlaceholder(const QString& text, const QString& placeholder, const QString& line);
QString removingFirstPlaceholder(const QString& text, const QString& placeholder);

// Where a pasted image is written before it is uploaded: "붙여넣기-yyyyMMdd-HHmmss.png".
QString pastedImageFileName(const QDateTime& localTime);
