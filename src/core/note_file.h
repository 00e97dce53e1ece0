#pragma once

#include "core/note_data.h"

#include <QList>
#include <QString>

// The note file on disk ("notes.json", see NoteCodec for its form).
//
//   NoteFile::LoadResult NoteFile::load(const QString& path, qint64 nowSeconds);
//     Reads and decodes the file. `notes` is non-empty only when the file was usable; otherwise the
//     caller opens one empty note. A file that exists but cannot be read or decoded, or holds no
//     note, is kept aside as path + ".bad-" + nowSeconds (with "-1", "-2", ... when that name is
//     taken, so an earlier copy is never overwritten); when the copy cannot be made the file itself
//     is renamed to that name. Setting a file aside goes to the error log. Never fails otherwise.
//
//   SaveResult NoteFile::save(const QString& path, const QList<NoteData>& notes);
//     Encodes the list, creates the folder, writes the current file's content to path + ".prev",
//     then writes the new content; both writes are atomic (AtomicFile). The note file is replaced
//     only once its current content is safe in ".prev" (or when there was no file). On failure
//     nothing is half written, one line "루모라스티커 저장 오류: " + description goes to the system
//     log and the error log, and the result says why. A list holding a non-finite number is refused
//     whole; callers mend their records first with NoteCodec::replaceNonFinite.
//
//   A symbolic link at path is followed for reading and saving. A link whose target cannot be used
//   at load is itself moved to the ".bad-" name (renamed set), so the next save writes a regular file
//   and the target is never written over.
//
// Both run on the main thread, the only writer of the note file.
namespace NoteFile {

enum class LoadOutcome {
    loaded,   // notes holds every record of the file
    missing,  // there was no file (first start)
    setAside, // the file could not be used and is kept under asidePath
    notKept,  // the file could not be used, and neither copying nor renaming it worked
};

struct LoadResult {
    LoadOutcome outcome = LoadOutcome::missing;
    QList<NoteData> notes; // empty unless loaded
    QString problem;       // why the file could not be used (Korean); empty when loaded or missing
    QString asidePath;     // where the unusable content now is; empty when none was kept
    bool renamed = false;  // the file itself was moved to asidePath because copying failed
};

struct SaveResult {
    bool ok = false;
    QString problem; // why the notes could not be saved (Korean); empty on success
    explicit operator bool() const { return ok; }
};

LoadResult load(const QString& path, qint64 nowSeconds);
SaveResult save(const QString& path, const QList<NoteData>& notes);

// The free name for a copy of an unusable file: path + ".bad-" + seconds, then "-1", "-2", ...
QString badCopyPath(const QString& path, qint64 nowSeconds);

} // namespace NoteFile
