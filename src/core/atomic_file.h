#pragma once

#include <QByteArray>
#include <QString>

// Every whole-file write of the application goes through here: the bytes go to a temporary file
// beside the target, written unbuffered so that a full disk or a file-size limit shows as a short
// write, then the temporary file replaces the target and the folder is synced. On any failure the
// old file is left whole and the reason comes back (the system's wording); nothing is logged here,
// so the error log can use it too. A symbolic link at the path is followed: its target is replaced.
// The file is the user's alone (0600), also where it replaces one of another user's.
namespace AtomicFile {

// Empty on success, else why the file could not be written.
QString write(const QString& path, const QByteArray& bytes);

// Makes a rename in the folder durable. Empty on success or where the file system cannot sync a
// folder, else why.
QString syncFolder(const QString& folder);

} // namespace AtomicFile
