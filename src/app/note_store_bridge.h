#pragma once

#include "app/note_data.h"

#include <QList>
#include <optional>

// The note file as the delegate uses it: the records, or nothing when the file could not be used
// (it has then been set aside); and a whole-file save that reports success.
std::optional<QList<NoteData>> loadNoteRecords(const QString& path);
bool saveNoteRecords(const QString& path, const QList<NoteData>& records);

// The whole list as note-file text and back, for round trips in memory.
std::optional<QByteArray> encodeNoteRecords(const QList<NoteData>& records);
std::optional<QList<NoteData>> decodeNoteRecords(const QByteArray& bytes);
